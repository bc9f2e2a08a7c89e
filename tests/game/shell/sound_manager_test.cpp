/*
 * Checks which effects play, how many pooled players they take and when those players are given
 * back. The fixture hangs the routines and a null audio device on one frame loop, so Advance moves
 * the give-back timers and the playback together without real waiting. With the tones of 0.5, 1
 * and 2 seconds, a player is due back one clip length plus 0.1 s after its start, and the tests
 * look just before and after those moments. The last test does without the fixture and decodes
 * real files, draining a dispatcher until the loads are done.
 */
#include "game/shell/sound_manager.h"

#include "engine/audio/audio_mixer.h"
#include "engine/audio/mp3_decoder.h"
#include "engine/audio/null_audio_device.h"
#include "engine/core/dispatcher.h"
#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/scene/node.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/play_sound_by_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <thread>

namespace {

/// A mono tone of the given length, loud enough for the device to notice.
AudioClip Tone(std::string name, double seconds)
{
    constexpr int kRate = 44100;
    // The length is cut to whole samples: 0.5 s gives 22050. The peak of 0.5 set below stays well
    // clear of the 0.1 that the tests compare LastPeak with.
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
    return AudioClip(std::move(name), kRate, 1, std::move(samples));
}

/// Sound manager on a null device whose playback time follows manual frames of 1/60 s.
class SoundManagerTest : public testing::Test {
protected:
    explicit SoundManagerTest(std::size_t initialPlayers = 2)
        : sounds({*store, mixer, routines}, {Tone("ture", 0.5), Tone("false", 1.0), Tone("finish", 2.0)}, initialPlayers)
    {
        // Turns the switch on explicitly, so the tests do not depend on what an empty store starts
        // with.
        store->SetInt(kSoundEnabledKey, 1);
    }

    void Advance(double seconds)
    {
        // Runs whole frames until the time is used up. The small tolerance keeps rounding from
        // adding a frame: 0.1 s runs 6 frames, not 7. A length that is not a multiple of 1/60 s is
        // rounded up.
        for (double left = seconds; left > 1e-9; left -= kFrame)
            loop.RunFrame(kFrame);
    }
    [[nodiscard]] const ObjectPool<SoundFx>& Pool() const { return sounds.SoundPool(); }
    /// The clip names of the players in use.
    [[nodiscard]] std::multiset<std::string> Playing() const
    {
        // A multiset, so two players on the same clip count as two.
        std::multiset<std::string> names;
        Pool().ForEachActive([&](const SoundFx& player) { names.insert(player.Source().Clip().Name()); });
        return names;
    }

    static constexpr double kFrame = 1.0 / 60;
    std::unique_ptr<KeyValueStore> store = KeyValueStore::InMemory();
    FrameLoop loop;
    RoutineScheduler routines {loop.Clock()};
    AudioMixer mixer;
    NullAudioDevice device {mixer};
    StepHandle routineStep = loop.AddStep(FrameOrder::kRoutines, [this] { routines.Step(); });
    // Pumps the device by the frame's own delta, so a clip plays on by the same 1/60 s that the
    // timers see.
    StepHandle audioStep = loop.AddStep(FrameOrder::kLate, [this] { device.Pump(loop.Clock().RealDeltaTime()); });
    // Declared last, so it is built after everything it is given and destroyed before it.
    SoundManager sounds;
};

} // namespace

TEST_F(SoundManagerTest, SoundOffPlaysNothingAndTakesNoPlayer)
{
    // Written straight to the store, past the manager, which therefore has to look the switch up
    // when a sound is requested and not keep an old value.
    store->SetInt(kSoundEnabledKey, 0);
    sounds.PlaySound("ture");
    // The overload that takes a clip and a loop flag must obey the switch as well.
    sounds.PlaySound(*sounds.FindSound("false"), true);
    Advance(0.1);
    EXPECT_EQ(Pool().ActiveCount(), 0U);
    EXPECT_EQ(device.LastPeak(), 0.0f);

    // The same request now takes a player and is heard, which shows that the zero peak above came
    // from the switch and not from a silent setup.
    sounds.ToggleSound();
    sounds.PlaySound("ture");
    Advance(0.1);
    EXPECT_EQ(Pool().ActiveCount(), 1U);
    EXPECT_GT(device.LastPeak(), 0.1f);
}

TEST_F(SoundManagerTest, OverlappingEffectsUseTheirOwnPlayersAndThePoolGrows)
{
    sounds.PlaySound("ture");
    sounds.PlaySound("false");
    EXPECT_EQ(Playing(), (std::multiset<std::string> {"ture", "false"}));
    EXPECT_EQ(Pool().Size(), 2U) << "two idle players were enough";

    sounds.PlaySound("finish");
    EXPECT_EQ(Pool().Size(), 3U) << "all busy: a new player is made";
    EXPECT_EQ(Playing(), (std::multiset<std::string> {"ture", "false", "finish"}));

    Advance(0.7); // "ture" (0.5 s) has had its length and margin
    EXPECT_EQ(Playing(), (std::multiset<std::string> {"false", "finish"}));
    // Now at 2.2 s: "false" was due back at 1.1 s and "finish" at 2.1 s. The third player stays in
    // the pool as an idle one.
    Advance(1.5);
    EXPECT_EQ(Pool().ActiveCount(), 0U);
    EXPECT_EQ(Pool().IdleCount(), 3U);

    sounds.PlaySound("ture");
    EXPECT_EQ(Pool().Size(), 3U) << "idle players are reused";
}

TEST_F(SoundManagerTest, LoopingEffectIsGivenBackAfterOneLengthAndMargin)
{
    sounds.PlaySound("ture", true); // 0.5 s
    // Between the end of the clip at 0.5 s and the give-back at 0.6 s. An effect that did not loop
    // would be silent here.
    Advance(0.55);
    ASSERT_EQ(Pool().ActiveCount(), 1U);
    EXPECT_GT(device.LastPeak(), 0.1f) << "still heard past the end: it loops";

    Advance(0.1); // 0.65 s > 0.5 + 0.1
    EXPECT_EQ(Pool().ActiveCount(), 0U);
    // One more frame makes the device mix without the player, so the peak no longer reflects sound
    // from before the give-back.
    Advance(1.0 / 60);
    EXPECT_EQ(device.LastPeak(), 0.0f) << "the player stops when it goes back";
}

TEST_F(SoundManagerTest, StopSoundFreesOnlyThatEffectAndTheOldTimerLeavesTheReusedPlayer)
{
    sounds.PlaySound("ture");
    sounds.PlaySound("ture");
    sounds.PlaySound("finish");
    // Frees both players that carry this clip, not just the first one found.
    sounds.StopSound("ture");
    EXPECT_EQ(Playing(), (std::multiset<std::string> {"finish"}));

    // A freed player takes a longer effect; the give-back due for "ture" at 0.6 s must not
    // take it away.
    sounds.PlaySound("false");
    // At 0.8 s the timer left from "ture" has passed, while "false" is due at 1.1 s. The next step
    // reaches 1.2 s, where "false" is gone and "finish" still has until 2.1 s.
    Advance(0.8);
    EXPECT_EQ(Playing(), (std::multiset<std::string> {"false", "finish"}));
    Advance(0.4);
    EXPECT_EQ(Playing(), (std::multiset<std::string> {"finish"}));
}

TEST_F(SoundManagerTest, UnknownOrRemovedNameLogsAndPlaysNothing)
{
    LogCapture log;
    sounds.PlaySound("applause");
    EXPECT_TRUE(log.Contains(LogLevel::Error, "applause"));

    // Copied out before the removal, because the same clip is added back further down and a
    // pointer into the manager's list might not survive. The span over its address passes it as a
    // list of one.
    const AudioClip finish = *sounds.FindSound("finish");
    sounds.RemoveSounds(std::span(&finish, 1));
    sounds.PlaySound("finish");
    EXPECT_TRUE(log.Contains(LogLevel::Error, "finish"));
    EXPECT_EQ(Pool().ActiveCount(), 0U);

    sounds.AddSounds(std::span(&finish, 1));
    sounds.PlaySound("finish");
    EXPECT_EQ(Playing(), (std::multiset<std::string> {"finish"}));
}

TEST_F(SoundManagerTest, EffectByNodeNameFollowsTheSwitch)
{
    Node button("ture");
    // The widget is given neither a manager nor a clip: it plays the clip named like its node and
    // has to find the fixture's manager by itself.
    const auto& player = button.AddWidget<PlaySoundByName>();

    player.Play();
    EXPECT_EQ(Playing(), (std::multiset<std::string> {"ture"}));
    player.PlayLooped("false");
    // At 0.8 s "ture" has been given back (0.6 s), and "false" is not due until 1.1 s.
    Advance(0.8);
    EXPECT_EQ(Playing(), (std::multiset<std::string> {"false"})) << "the looping one outlasts the short one";
    player.Stop("false");
    EXPECT_EQ(Pool().ActiveCount(), 0U);

    sounds.SetSoundEnabled(false);
    player.Play();
    EXPECT_EQ(Pool().ActiveCount(), 0U);
}

TEST(SoundManager, DecodesTheGeneratedEffectsAndSkipsADamagedFile)
{
    const std::filesystem::path assets = BuildDir() / "assets";
    const auto files = SoundManager::EffectFiles(assets);
    for (const auto& file : files) {
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << file << " missing: build the sq_assets target";
    }
    TempDir temp;
    const auto damaged = temp / "scratch.mp3";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // decoder opens it.
    std::ofstream(damaged) << "not an mp3 at all";

    auto store = KeyValueStore::InMemory();
    GameClock clock;
    RoutineScheduler routines(clock);
    AudioMixer mixer;
    MainThreadDispatcher dispatcher;
    Mp3Decoder decoder(dispatcher);
    // Starts without clips, so whatever FindSound returns later must have come from the load.
    SoundManager sounds({*store, mixer, routines});
    LogCapture log;

    auto all = files;
    all.push_back(damaged);
    sounds.LoadSoundsAsync(decoder, all);
    // Draining the dispatcher while waiting lets finished decodes report back on this thread. The
    // damaged file has to count as finished too, or the number of pending loads would not reach 0
    // and the wait would fail.
    ASSERT_TRUE(PollUntil([&] { return sounds.PendingLoads() == 0; }, [&] { dispatcher.Drain(); }));
    for (std::string_view name : kEffectNames) {
        const AudioClip* clip = sounds.FindSound(name);
        ASSERT_NE(clip, nullptr) << name;
        EXPECT_GT(clip->Length(), 0.05) << name;
    }
    EXPECT_EQ(sounds.FindSound("scratch"), nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "scratch.mp3"));
}
