/*
 * Plays the song level through its built panel: loading, tapping answers, the countdown and its
 * verdict, pausing, hiding the panel, and the hint. Each test owns a whole game through
 * LevelHarness, and game time moves just when the test advances it or waits for a song, so moments
 * can be checked to a fraction of a second. A test usually loads a level, acts by tapping nodes,
 * advances the clock and then reads the outcome from the song manager, the stored counters, the
 * windows and the texts on screen.
 */
#include "game/features/buy_booster_button.h"
#include "game/song/bar_visulization.h"
#include "game/song/disc.h"
#include "game/song/red_packet_check.h"
#include "game/tracking/event_tracker.h"
#include "tests/game/song/level_fixture.h"

#include "engine/storage/key_value_store.h"
#include "game/shell/gameplay_constants.h"

#include <algorithm>
#include <set>

namespace {

// One frame in seconds, used to step just past a moment that falls on a boundary.
constexpr double kFrame = 1.0 / 60;

class SongLevelTest : public testing::Test, public LevelHarness {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on a level that wasn't
    // built.
    void SetUp() override { ASSERT_TRUE(Ready()); }
};

TEST_F(SongLevelTest, PassedLevelOpensTheResultWindowAtTheSameMomentAfterTheFirstTap)
{
    Load(true);
    ASSERT_EQ(songs.ItemCount(), 3U);
    std::set<std::string> titles;
    for (std::size_t i = 0; i < songs.ItemCount(); ++i)
        titles.insert(songs.Item(i).Title());
    EXPECT_EQ(titles.size(), 3U) << "three different titles";
    EXPECT_EQ(songs.Item(static_cast<std::size_t>(songs.CurrentAnswer())).Title(), "茉莉花");
    EXPECT_EQ(songs.Audio().Clip().Name(), "0_1");

    // Playback is measured as a difference, since the song has already been running for an unknown
    // part of a second when Load returns.
    const double before = songs.Audio().Time();
    game.Advance(1);
    EXPECT_NEAR(songs.Audio().Time() - before, 1.0, 0.05) << "the song plays on the game's frames";
    const float angle = songs.Record()->Angle();
    game.Advance(0.5);
    EXPECT_NE(songs.Record()->Angle(), angle) << "the record turns while the song plays";

    // Both are read before the tap: the reward is checked against the old balance, and the right
    // index is needed for the second tap.
    const int coins = Coins();
    const int right = songs.CurrentAnswer();
    TapAnswer(WrongAnswer());
    EXPECT_TRUE(songs.Settling());
    EXPECT_EQ(TextAt(std::string(kLevelPath) + "/TimeCutDownGroup/Dial/TimeCutDown"), "4");
    EXPECT_EQ(TextAt(std::string(kLevelPath) + "/Describe"), SongManager::kCountdownPrompt);
    game.Advance(2);
    TapAnswer(right);
    EXPECT_EQ(songs.ChosenIndex(), right) << "a second tap moves the choice";
    EXPECT_TRUE(songs.Item(static_cast<std::size_t>(right)).Selected());
    EXPECT_FALSE(songs.Item(static_cast<std::size_t>(WrongAnswer())).Selected());
    EXPECT_EQ(TextAt(std::string(kLevelPath) + "/TimeCutDownGroup/Dial/TimeCutDown"), "2")
        << "the countdown goes on from the first tap";

    // Counted from the first tap, 2 s have passed. This step reaches 4.95 s, the next 5.05 s, and
    // the two after it 6.25 s and 6.35 s, on either side of the verdict at 5 s and the window at
    // 6.3 s. A countdown restarted by the second tap would still be running at 5.05 s.
    game.Advance(2.95);
    EXPECT_TRUE(songs.Audio().IsPlaying()) << "the song plays through the countdown";
    game.Advance(0.1);
    EXPECT_FALSE(songs.Audio().IsPlaying()) << "judged at 5 s";
    EXPECT_EQ(songs.RightAnswers(), 1);
    game.Advance(1.2);
    EXPECT_FALSE(WindowShown(WindowType::GameWinWindow));
    game.Advance(0.1);
    ASSERT_TRUE(WindowShown(WindowType::GameWinWindow)) << "the level ends 6.3 s after the first tap";
    EXPECT_EQ(Coins(), coins + game.GetGame().Constants().LevelReward);
    // The level in play has moved on to 2 by now, while the stored number and the window's text
    // still give 1.
    EXPECT_EQ(GetMain().reallevelId, 2);
    EXPECT_EQ(game.GetEngine().Store().GetInt("num_Level_Id"), 1);
    EXPECT_EQ(TextAt("Windows/GameWinWindow/WindowContent/Level"), "恭喜通关第1关");
    EXPECT_EQ(TextAt("Windows/GameWinWindow/WindowContent/SongName"), "《茉莉花》");
    EXPECT_EQ(Lives(), 5);

    game.Advance(1);
    TapPath("Windows/GameWinWindow/WindowContent/Next");
    EXPECT_FALSE(WindowShown(WindowType::GameWinWindow));
    // The test loads nothing itself: the Next button has to start level 2 and its song.
    ASSERT_TRUE(WaitForSong());
    EXPECT_EQ(songs.Audio().Clip().Name(), "0_2");
    EXPECT_EQ(songs.Item(static_cast<std::size_t>(songs.CurrentAnswer())).Title(), "康定情歌");
}

TEST_F(SongLevelTest, FailedLevelCostsALifeAndReplaysTheSameTitlesAndSong)
{
    Load(true);
    // Kept in button order, so the replay is compared place by place and a reshuffle of the same
    // titles would fail.
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < songs.ItemCount(); ++i)
        titles.push_back(songs.Item(i).Title());
    const int right = songs.CurrentAnswer();

    TapAnswer(WrongAnswer());
    // The countdown takes 5 s and the pause follows it; the extra frame carries the clock past
    // their sum, so the verdict is on show but the hold after it isn't over.
    game.Advance(5.0 + SongManager::kJudgedPause + kFrame);
    EXPECT_EQ(Lives(), 4) << "the life goes when the answer is judged wrong";
    EXPECT_EQ(TextAt(std::string(kLevelPath) + "/Describe"), SongManager::kWrong);
    EXPECT_TRUE(songs.Item(static_cast<std::size_t>(WrongAnswer())).Flashing());
    // Once the hold has passed, the level starts over by itself, without a result window or a call
    // from the test.
    game.Advance(SongManager::kJudgedHold);

    EXPECT_FALSE(WindowShown(WindowType::GameWinWindow));
    EXPECT_EQ(songs.WrongAnswers(), 1);
    EXPECT_EQ(GetMain().reallevelId, 1);
    EXPECT_EQ(songs.ChosenIndex(), -1);
    EXPECT_FALSE(songs.Settling());
    ASSERT_TRUE(WaitForSong());
    EXPECT_EQ(songs.Audio().Clip().Name(), "0_1");
    EXPECT_EQ(songs.CurrentAnswer(), right);
    for (std::size_t i = 0; i < songs.ItemCount(); ++i) {
        EXPECT_EQ(songs.Item(i).Title(), titles[i]);
        EXPECT_TRUE(songs.Item(i).Tappable());
        EXPECT_FALSE(songs.Item(i).Selected());
    }
    EXPECT_EQ(TextAt(std::string(kLevelPath) + "/Describe"), SongManager::kAsk);
}

TEST_F(SongLevelTest, WithoutLivesATapOffersLivesAndChoosesNothing)
{
    Load(true);
    // Written after the level has loaded, so the tap itself has to look up the current count.
    game.GetEngine().Store().SetInt("num_lives", 0);
    TapAnswer(0);
    EXPECT_TRUE(WindowShown(WindowType::BuyLivesWindow));
    EXPECT_FALSE(songs.Settling());
    EXPECT_EQ(songs.ChosenIndex(), -1);
    EXPECT_FALSE(songs.Item(0).Selected());
}

TEST_F(SongLevelTest, TappingTheChosenAnswerAgainChangesNothing)
{
    Load(true);
    TapAnswer(1);
    game.Advance(1);
    TapAnswer(1);
    // One second after the first tap the dial has gone from 4 to 3; a second tap that restarted
    // the countdown would bring it back to 4.
    EXPECT_EQ(TextAt(std::string(kLevelPath) + "/TimeCutDownGroup/Dial/TimeCutDown"), "3");
    EXPECT_EQ(songs.ChosenIndex(), 1);
}

TEST_F(SongLevelTest, PauseLiftsTheArmHoldsTheSongAndResumesAfterTheArmReturns)
{
    Load(true);
    game.Advance(0.5);
    TapPath(std::string(kLevelPath) + "/PauseBtn");
    EXPECT_TRUE(songs.PausedByPlayer());
    EXPECT_TRUE(songs.Audio().IsPaused());
    const double held = songs.Audio().Time();
    const float angle = songs.Record()->Angle();
    game.Advance(1);
    EXPECT_DOUBLE_EQ(songs.Audio().Time(), held);
    EXPECT_FLOAT_EQ(songs.Record()->Angle(), angle) << "the record stands while the song is held";
    EXPECT_TRUE(game.GetEngine().GetScene().Find(std::string(kLevelPath) + "/PauseBtn/PauseSprite0")->ActiveSelf());

    // The player's pause outranks this call: just a second press of the pause button may release
    // the song.
    songs.SetPause(false);
    EXPECT_TRUE(songs.Audio().IsPaused()) << "focus changes leave a song the player paused alone";

    TapPath(std::string(kLevelPath) + "/PauseBtn");
    // These two steps end 0.1 s before and 0.1 s after the arm's full travel, which bracket the
    // moment the song resumes.
    game.Advance(SongManager::kArmSeconds - 0.1);
    EXPECT_TRUE(songs.Audio().IsPaused()) << "the song waits for the arm";
    game.Advance(0.2);
    EXPECT_TRUE(songs.Audio().IsPlaying());
    EXPECT_FALSE(songs.PausedByPlayer());
}

TEST_F(SongLevelTest, APauseWhileTheArmLowersHoldsTheSongStartUntilTheResume)
{
    // Load can't be used here, as it returns when the song is already playing and the arm has come
    // down.
    songs.LoadLevel(GetMain().reallevelId, true);
    // The bound ends the loop if the song never arrives; the check below then fails instead of the
    // test hanging.
    for (int i = 0; i < 100000 && songs.SongPending(); ++i)
        game.Host().Frame(0); // frames of no game time: the arm has not moved yet
    ASSERT_FALSE(songs.SongPending());
    game.Advance(SongManager::kArmSeconds / 2);
    ASSERT_FALSE(songs.Audio().IsPlaying()) << "the arm is still on its way";
    TapPath(std::string(kLevelPath) + "/PauseBtn");
    game.Advance(2);
    EXPECT_FALSE(songs.Audio().IsPlaying()) << "nothing plays under the paused icon";

    TapPath(std::string(kLevelPath) + "/PauseBtn");
    // The arm starts its way again on the resume, so the full travel time is allowed and not the
    // half that was left.
    game.Advance(SongManager::kArmSeconds + 0.1);
    EXPECT_TRUE(songs.Audio().IsPlaying());
    // The bars must be tied to the source also when the song's start was put off by a pause.
    EXPECT_TRUE(songs.Bars()->Following(songs.Audio()));
}

TEST_F(SongLevelTest, HiddenPanelStopsTheSongAndDropsTheCountdown)
{
    Load(true);
    TapAnswer(0);
    game.GetEngine().GetScene().Find("Panels/LevelHost")->SetActive(false);
    // Seven seconds reach past the 6.3 s a level needs from tap to result, so a countdown that had
    // survived would have been judged by now.
    game.Advance(7);
    EXPECT_FALSE(songs.Audio().IsPlaying());
    EXPECT_FALSE(songs.Settling());
    EXPECT_EQ(Lives(), 5);
    // Answer 0 may be right or wrong, so both tallies are added up; the life count alone would
    // miss a right one.
    EXPECT_EQ(songs.RightAnswers() + songs.WrongAnswers(), 0) << "nothing was judged";
}

TEST_F(SongLevelTest, ANewLevelPanelGetsANewLevelAfterTheOldOneWent)
{
    Load(true);
    game.GetEngine().GetScene().Find("Panels/LevelHost")->Destroy();
    // The frames let the destroyed node leave the scene before the level is asked whether it still
    // stands.
    game.Advance(kFrame * 2);
    EXPECT_FALSE(songs.Built());
    EXPECT_FALSE(songs.Audio().IsPlaying());

    Node& panel = game.GetGame().PanelLayer().AddChild("PictureScene");
    panel.SetAnchors({0, 0}, {1, 1});
    // No Attach is called for this panel: Init has to find LevelRoot by itself and build the level
    // under it, as the path tapped below shows.
    panel.AddChild("LevelRoot").SetAnchors({0, 0}, {1, 1});
    songs.Init();
    ASSERT_TRUE(songs.Built());
    ASSERT_EQ(songs.ItemCount(), 3U);
    songs.LoadLevel(GetMain().reallevelId, false);
    ASSERT_TRUE(WaitForSong());
    Result<void> tapped = game.Tap("Panels/PictureScene/LevelRoot/SongLevel/Answers/Answer0");
    ASSERT_TRUE(tapped.Ok()) << tapped.GetError().message;
    EXPECT_TRUE(songs.Settling());
}

/// A red-packet client that fails its tap check and holds the verdict's continuation.
struct HoldingRedPacket final : RedPacketCheck {
    // Fails without running either callback, so the level has to carry on from the returned error
    // alone.
    Result<void> CheckRedPacket(std::function<void()>, std::function<void()>) override
    {
        ++checks;
        return Error {"cash server unreachable"};
    }
    // Returning true tells the level that a red packet is on show; the result then waits until the
    // test runs the stored continuation.
    bool CheckRedPacketNew(std::function<void()> continuation) override
    {
        held = std::move(continuation);
        return true;
    }
    int checks = 0;
    std::function<void()> held;
};

struct RecordingTracker final : EventTracker {
    void trackEvent(std::string_view eventName, const Parameters& parameters) override
    {
        // The name is copied into a string because a view is valid only as long as the caller's
        // text.
        events.emplace_back(std::string(eventName), parameters);
    }
    std::vector<std::pair<std::string, Parameters>> events;
};

TEST_F(SongLevelTest, ARedPacketOnShowHoldsTheResultAndAFailedCheckStillCountsTheTap)
{
    HoldingRedPacket redPacket;
    RecordingTracker tracker;
    songs.SetRedPacketCheck(&redPacket);
    songs.SetTracker(&tracker);
    Load(true);
    TapAnswer(songs.CurrentAnswer());
    EXPECT_EQ(redPacket.checks, 1);
    EXPECT_EQ(Toast(), SongManager::kRetryLater);
    EXPECT_TRUE(songs.Settling()) << "the tap counts";
    // Past the 6.3 s at which the window would open if nothing held it back.
    game.Advance(7);
    EXPECT_FALSE(WindowShown(WindowType::GameWinWindow)) << "the red packet shows first";
    ASSERT_TRUE(redPacket.held);
    redPacket.held();
    EXPECT_TRUE(WindowShown(WindowType::GameWinWindow));
    ASSERT_EQ(tracker.events.size(), 1U);
    EXPECT_EQ(tracker.events[0].first, "SongLevel_Win");
    // The event carries the level just passed, not the one that follows.
    EXPECT_EQ(tracker.events[0].second, (EventTracker::Parameters {{"LevelId", "1"}}));
    // Both objects are locals of this test while the song manager belongs to the fixture and
    // outlives them, so its pointers are cleared before they go.
    songs.SetRedPacketCheck(nullptr);
    songs.SetTracker(nullptr);
}

/// The hint, through the level's hint button, in the situations a player meets it.
TEST(SongLevelHint, Cases)
{
    struct Case {
        const char* name;
        int props; // stored before the press
        std::function<void(LevelHarness&)> before; // from a freshly loaded new level
        bool applied;
        const char* toast;
    };
    const auto useHint = [](LevelHarness& f) { f.TapHint(); };
    const auto judge = [](LevelHarness& f, bool right) {
        f.TapAnswer(right ? f.songs.CurrentAnswer() : f.WrongAnswer());
        // Just past the 6.3 s from tap to result, so on return the level has been replayed or its
        // result window is open.
        f.game.Advance(6.4);
    };
    const std::vector<Case> cases {
        {"fresh level", 1, nullptr, true, ""},
        {"countdown running", 1, [](LevelHarness& f) { f.TapAnswer(f.WrongAnswer()); }, false, ""},
        {"second use in a level", 2, useHint, false, "每关只限使用一次"},
        {"retry after a wrong answer", 2,
            [&](LevelHarness& f) {
                useHint(f);
                judge(f, false);
                ASSERT_TRUE(f.WaitForSong());
            },
            false, "每关只限使用一次"},
        {"next level after a right answer", 2,
            [&](LevelHarness& f) {
                useHint(f);
                judge(f, true);
                f.TapPath("Windows/GameWinWindow/WindowContent/Next");
                ASSERT_TRUE(f.WaitForSong());
            },
            true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a game of its own, so a hint used, a toast or a stored count can't carry
        // over to the next.
        LevelHarness f;
        ASSERT_TRUE(f.Ready());
        KeyValueStore& store = f.game.GetEngine().Store();
        const std::string& key = f.game.GetGame().Constants().TipsKey;
        store.SetInt(key, c.props);
        f.Load(true);
        if (c.before)
            c.before(f);
        // Read after the preparation, which may have spent a prop. For the next level after a
        // right answer, 2 props are down to 1 here, and the applied hint leaves 0 and the label
        // "提示x0".
        const int props = store.GetInt(key);
        const auto excluded = [&f] {
            int count = 0;
            for (std::size_t i = 0; i < f.songs.ItemCount(); ++i)
                count += f.songs.Item(i).Excluded() ? 1 : 0;
            return count;
        };
        // A hint used in the preparation may already have taken an answer away, so the press is
        // judged by the change: in the second use it goes from 1 to 1, which is 0.
        const int excludedBefore = excluded();
        // Pressed as the button's handler: during the countdown the mask covers the button.
        f.songs.HintButton()->Pressed();
        EXPECT_EQ(excluded() - excludedBefore, c.applied ? 1 : 0);
        EXPECT_EQ(store.GetInt(key), c.applied ? props - 1 : props) << "a refused hint keeps the prop";
        EXPECT_EQ(f.TextAt(std::string(LevelHarness::kLevelPath) + "/HintBtn/amountText"), "提示x" + std::to_string(store.GetInt(key)));
        EXPECT_EQ(f.Toast(), c.toast);
        if (c.applied) {
            // Finds the answer that was taken away; with none at 0 or 1 it must be the last, since
            // the count above has risen by one.
            const auto& item = f.songs.Item(0).Excluded() ? f.songs.Item(0) : f.songs.Item(1).Excluded() ? f.songs.Item(1) : f.songs.Item(2);
            EXPECT_NE(item.Id(), f.songs.CurrentAnswer()) << "only a wrong answer goes";
            EXPECT_FALSE(item.Tappable());
        }
    }
}

TEST_F(SongLevelTest, HintWithoutPropsOffersThem)
{
    game.GetEngine().Store().SetInt(game.GetGame().Constants().TipsKey, 0);
    Load(true);
    TapHint();
    EXPECT_TRUE(WindowShown(WindowType::BuyPropsWindow));
    // The offer must not spend the level's single use, so that a player who gets props can still
    // take the hint.
    EXPECT_FALSE(songs.HintUsed());
}

TEST_F(SongLevelTest, HintTakesEitherWrongAnswerAway)
{
    std::set<int> taken;
    // Stops as soon as both have been seen; with even odds, twenty attempts would all hit the same
    // one about once in 500,000 runs.
    for (int attempt = 0; attempt < 20 && taken.size() < 2; ++attempt) {
        Load(true);
        ASSERT_TRUE(songs.Tips());
        for (std::size_t i = 0; i < songs.ItemCount(); ++i) {
            // Turns the button's index into its place among the wrong answers by skipping the
            // right one. With the right answer at 1, button 0 gives 0 and button 2 gives 1, so the
            // outcome doesn't depend on where the right title landed.
            if (songs.Item(i).Excluded())
                taken.insert(static_cast<int>(i) - (static_cast<int>(i) > songs.CurrentAnswer() ? 1 : 0));
        }
    }
    EXPECT_EQ(taken, (std::set<int> {0, 1})) << "both wrong answers come up";
}

} // namespace
