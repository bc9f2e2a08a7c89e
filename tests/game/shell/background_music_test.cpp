/*
 * Exercises the background music player by stepping game time and measuring what the mixer puts
 * out. Starting or switching a track arms a delay of half a second run by the routine scheduler,
 * while switching music on or closing a level plays at once. Pausing keeps the position and
 * stopping loses it, and the tests tell the two apart by the source's time and by which calls can
 * bring the sound back. The stored music switch overrides focus, level and volume changes.
 */
#include "game/shell/background_music.h"

#include "engine/audio/audio_mixer.h"
#include "engine/audio/mp3_decoder.h"
#include "engine/audio/null_audio_device.h"
#include "engine/core/dispatcher.h"
#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/sound_manager.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

namespace {

// Builds a mono 330 Hz sine; 3.0 seconds gives 132300 samples. Its amplitude of 0.5 is far above
// the 0.05 peak that Heard() asks for, so a playing tone is not mistaken for silence.
AudioClip Tone(std::string name, double seconds)
{
    constexpr int kRate = 44100;
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 330.0 * static_cast<double>(i) / kRate));
    return AudioClip(std::move(name), kRate, 1, std::move(samples));
}

/// Frames of 1/60 s drive the routines and a null device, so "heard" means the mixer put
/// sound out during the last frame.
class AudioRig {
public:
    AudioRig() { store->SetInt(kMusicEnabledKey, 1); }

    void Advance(double seconds)
    {
        // Runs whole frames and rounds a partial one up: 0.04 s is 2.4 frames, so three run. The
        // small tolerance keeps rounding left over from the repeated subtraction from adding an
        // extra frame.
        for (double left = seconds; left > 1e-9; left -= kFrame)
            loop.RunFrame(kFrame);
    }
    [[nodiscard]] bool Heard() const { return device.LastPeak() > 0.05f; }

    static constexpr double kFrame = 1.0 / 60;
    std::unique_ptr<KeyValueStore> store = KeyValueStore::InMemory();
    FrameLoop loop;
    // Member order matters here: the scheduler needs the loop's clock and the device needs the
    // mixer, so both come after what they use. The step handles come last and are destroyed first,
    // ahead of the scheduler and device that their callbacks use.
    RoutineScheduler routines {loop.Clock()};
    AudioMixer mixer;
    NullAudioDevice device {mixer};
    StepHandle routineStep = loop.AddStep(FrameOrder::kRoutines, [this] { routines.Step(); });
    StepHandle audioStep = loop.AddStep(FrameOrder::kLate, [this] { device.Pump(loop.Clock().RealDeltaTime()); });
};

class BackgroundMusicTest : public testing::Test, public AudioRig {
protected:
    BackgroundMusicTest()
    {
        // Counts how often the player hands its source to the spectrum, and checks that it is the
        // very source the player plays through.
        music.SetSpectrumHandOver([this](AudioSource& source) {
            EXPECT_EQ(&source, &music.Source());
            ++handOvers;
        });
    }
    /// Music on and playing on the home panel.
    void StartPlaying()
    {
        music.Start();
        // Longer than the half-second start delay, so the track is sounding when the test proper
        // begins.
        Advance(0.6);
        ASSERT_TRUE(Heard());
    }

    BackgroundMusic music {{*store, mixer, routines}, {Tone(std::string(kBackgroundTrack), 3.0), Tone("Other", 3.0)}};
    int handOvers = 0;
};

} // namespace

TEST(BackgroundMusic, SeedsTheSwitchesOnlyWhenMissing)
{
    AudioRig rig;
    // The rig has already stored the music switch, so it is removed to be the missing one. The
    // sound switch stays stored as 0, a value that must not be taken for absent.
    rig.store->DeleteKey(kMusicEnabledKey);
    rig.store->SetInt(kSoundEnabledKey, 0);
    BackgroundMusic music({*rig.store, rig.mixer, rig.routines});
    EXPECT_EQ(rig.store->GetInt(kMusicEnabledKey), 1);
    EXPECT_EQ(rig.store->GetInt(kSoundEnabledKey), 0) << "a stored choice is kept";
    EXPECT_EQ(BackgroundMusic::Existing(), &music);
}

TEST_F(BackgroundMusicTest, StartsTheTrackHalfASecondLaterAndLoops)
{
    music.Start();
    EXPECT_EQ(handOvers, 1);
    // 0.45 s falls just short of the half-second delay, and the next 0.1 s passes it.
    Advance(0.45);
    EXPECT_FALSE(music.Source().IsPlaying());
    Advance(0.1);
    EXPECT_TRUE(Heard());
    EXPECT_EQ(music.Source().Clip().Name(), kBackgroundTrack);
    // The tone lasts 3 s, so sound after another 3.5 s can come only from a second pass.
    Advance(3.5);
    EXPECT_TRUE(Heard()) << "the track loops";

    music.SwitchMusic("Other");
    Advance(0.1);
    EXPECT_FALSE(Heard()) << "a new track waits its delay too";
    Advance(0.5);
    EXPECT_TRUE(Heard());
    EXPECT_EQ(music.Source().Clip().Name(), "Other");
}

TEST_F(BackgroundMusicTest, MusicOffStaysSilentUntilSwitchedOn)
{
    // The rig turns music on, so the switch has to be cleared before Start reads it.
    store->SetInt(kMusicEnabledKey, 0);
    music.Start();
    Advance(1.0);
    EXPECT_FALSE(Heard());
    music.SetMute(true);
    EXPECT_FALSE(music.Source().IsPaused()) << "focus changes leave the player alone while music is off";

    // Level panel opens and closes, focus goes and comes back.
    music.Suspend();
    music.Continue();
    music.SetMute(true);
    music.SetMute(false);
    music.SetVolume(true);
    Advance(1.0);
    EXPECT_FALSE(Heard());

    const int before = handOvers;
    // The argument is the state being left, not the one wanted: false stores 1 and starts the
    // music, true stores 0 and stops it.
    music.OnMusicButtonPressed(false);
    EXPECT_EQ(store->GetInt(kMusicEnabledKey), 1);
    EXPECT_TRUE(music.Source().IsPlaying()) << "switching on plays at once, no delay";
    EXPECT_EQ(handOvers, before + 1);
    Advance(kFrame);
    EXPECT_TRUE(Heard());
}

TEST_F(BackgroundMusicTest, SwitchingOffStopsAtOnceAndFocusChangesCannotRestartIt)
{
    StartPlaying();
    music.OnMusicButtonPressed(true);
    EXPECT_EQ(store->GetInt(kMusicEnabledKey), 0);
    EXPECT_FALSE(music.Source().IsPlaying());

    // Muting and unmuting resumes a paused player, and Continue starts one after a level. Neither
    // may do so once the switch is off.
    music.SetMute(true);
    music.SetMute(false);
    music.Continue();
    Advance(0.5);
    EXPECT_FALSE(Heard());
}

TEST_F(BackgroundMusicTest, FocusPausesAndResumesWhereItWas)
{
    StartPlaying();
    music.SetMute(true);
    const double pausedAt = music.Source().Time();
    Advance(0.5);
    EXPECT_FALSE(Heard());
    EXPECT_DOUBLE_EQ(music.Source().Time(), pausedAt);

    music.SetMute(false);
    Advance(kFrame);
    EXPECT_TRUE(Heard());
    // One frame after resuming, the position is the paused one plus 1/60 s. A restart would put it
    // near zero instead.
    EXPECT_NEAR(music.Source().Time(), pausedAt + kFrame, 1e-3);
}

TEST_F(BackgroundMusicTest, LevelPanelStopsTheMusicAndClosingItStartsOver)
{
    music.Start();
    Advance(0.2);
    // The start is due at 0.5 s and the level opens at 0.2 s, so Suspend has to cancel the pending
    // start as well as stop a playing source.
    music.Suspend(); // the level opens before the delayed start
    Advance(1.0);
    EXPECT_FALSE(Heard()) << "a suspended player does not start late";

    music.SetVolume(true); // a touch during the level
    Advance(0.2);
    EXPECT_FALSE(Heard()) << "sound-on resumes a paused player, never a stopped one";

    music.Continue();
    Advance(kFrame);
    EXPECT_TRUE(Heard());
    // Continue plays without the delay and from the beginning, so after one frame the position is
    // about 0.017 s.
    EXPECT_LT(music.Source().Time(), 0.1);
}

TEST_F(BackgroundMusicTest, VolumeFollowsTheGameSound)
{
    StartPlaying();
    music.SetVolume(false);
    // Turning the volume off silences the player without pausing it: the source still counts as
    // playing although nothing is heard.
    Advance(0.2);
    EXPECT_FALSE(Heard());
    EXPECT_TRUE(music.Source().IsPlaying());

    // The player is now paused by the focus change, and sound-on alone resumes it, with no
    // SetMute(false) in between.
    music.SetMute(true);
    music.SetVolume(true);
    EXPECT_TRUE(music.Source().IsPlaying()) << "sound on resumes a paused player";
    Advance(kFrame);
    EXPECT_TRUE(Heard());
}

TEST(BackgroundMusic, GeneratedTrackStartsWhenItsDecodeArrives)
{
    const std::filesystem::path track = BackgroundMusic::TrackFile(BuildDir() / "assets");
    if (!std::filesystem::exists(track))
        GTEST_SKIP() << track << " missing: build the sq_assets target";
    TempDir temp;
    const auto damaged = temp / "Broken.mp3";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the decoder opens it. It has an ID3 tag but no audio frames, which makes the decode
    // fail.
    std::ofstream(damaged) << "ID3 but nothing after it";

    AudioRig rig;
    MainThreadDispatcher dispatcher;
    Mp3Decoder decoder(dispatcher);
    BackgroundMusic music({*rig.store, rig.mixer, rig.routines});
    LogCapture log;
    music.LoadClipsAsync(decoder, {damaged, track});
    music.Start(); // before the clip is there

    // Finished decodes come back through the dispatcher, so the wait has to drain it. The rig's
    // frames stand still meanwhile, and the start delay is therefore measured from here.
    ASSERT_TRUE(PollUntil([&] { return music.PendingLoads() == 0; }, [&] { dispatcher.Drain(); }));
    EXPECT_TRUE(music.HasClip(kBackgroundTrack));
    EXPECT_FALSE(music.HasClip("Broken"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Broken.mp3"));

    rig.Advance(0.4);
    EXPECT_FALSE(music.Source().IsPlaying());
    rig.Advance(1.0);
    EXPECT_TRUE(music.Source().IsPlaying());
    EXPECT_TRUE(rig.Heard());
}
