/*
 * Runs the assembled game and checks how its parts work together: what is stored and read back,
 * how windows and toasts are timed, and whether the subsystems are wired to each other. Tests
 * about storage share one pattern: a TempDir outlives the game, a first owner of the data writes
 * it and is destroyed at the end of its block, and a second game then opens the same directory.
 * Values out of range are written straight into the store, so that the game meets them as it
 * reads.
 */
#include "engine/audio/audio_source.h"
#include "engine/platform/platform_bridge.h"
#include "engine/runtime/engine.h"
#include "engine/storage/key_value_store.h"
#include "game/ads/ad_bubble_window.h"
#include "game/config/game_config_manager.h"
#include "game/features/level_ads.h"
#include "game/redpacket/red_manager.h"
#include "game/root/game.h"
#include "game/shell/scenes_manager.h"
#include "game/side/side_features.h"
#include "game/shell/background_music.h"
#include "engine/core/log.h"
#include "game/shell/coins_system.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/lives_system.h"
#include "game/shell/main.h"
#include "game/shell/setting_popup.h"
#include "game/shell/sound_manager.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"
#include "engine/scene/text.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// 09:55:00 local time (UTC+8) on the first day of 2026.
WallClock::TimePoint LocalMorning() { return ManualWallClock::DefaultStart() + 9h + 55min - 8h; }

} // namespace

// Runs on new data, so each key found here was written by the launch itself. The level id is
// stored from 0 while reallevelId counts from 1, hence 0 in the store and 1 in Main.
TEST(Game, FirstLaunchSeedsTheStoredKeys)
{
    TestGame game;
    KeyValueStore& store = game.GetEngine().Store();
    struct Case {
        const char* key;
        int value;
    };
    for (const Case& c : {Case {"num_lives", 5}, Case {"num_coins", 1000}, Case {"num_boosters_Tips", 1},
             Case {"sound_enabled", 1}, Case {"music_enabled", 1}, Case {"num_Level_Id", 0}}) {
        EXPECT_TRUE(store.HasKey(c.key)) << c.key;
        EXPECT_EQ(store.GetInt(c.key), c.value) << c.key;
    }
    EXPECT_EQ(game.GetGame().GetMain().reallevelId, 1);
}

TEST(Game, StoredLevelsAreBroughtIntoThePlayableRange)
{
    constexpr int kLast = GameplayConstants::kLastLevel;
    struct Case {
        int stored;
        int levelId;
    };
    // 41 lies in range and stays as it is. Anything above kLast comes down to kLast, and a
    // negative id goes up to 0. Both ends of int are among the cases because adding or subtracting
    // one there would overflow.
    for (const Case& c : {Case {41, 41}, Case {2147483647, kLast}, Case {kLast + 1, kLast}, Case {-5, 0},
             Case {-2147483647 - 1, 0}}) {
        SCOPED_TRACE(c.stored);
        TempDir dataDir;
        {
            // The block closes this store before the game opens the same file.
            Result<std::unique_ptr<KeyValueStore>> store = KeyValueStore::Open(dataDir / "store.db");
            ASSERT_TRUE(store.Ok());
            (*store)->SetInt("num_Level_Id", c.stored);
            (*store)->SetInt("next_level", c.stored);
        }
        LogCapture log;
        TestGame::Options options;
        options.dataDir = dataDir.Path();
        options.runStart = false;
        TestGame game(std::move(options));
        Main& main = game.GetGame().GetMain();
        EXPECT_EQ(main.levelId, c.levelId);
        EXPECT_EQ(main.reallevelId, c.levelId + 1);
        // The warning is tied to a real change: 41 is read silently, while -5, read as 0, is
        // reported.
        EXPECT_EQ(log.Contains(LogLevel::Warning, "num_Level_Id"), c.stored != c.levelId);
        main.SetMaxLevel(0); // reads "next_level" back, one below
        EXPECT_GE(main.netMaxLevel, 0);

        main.NextLevel();
        // From level 0, reallevelId goes from 1 to 2. From kLast it is kLast + 1 already and stays
        // there, so repeated calls cannot run past the end.
        EXPECT_EQ(main.reallevelId, std::min(c.levelId + 2, kLast + 1)) << "the count stops one past the last level";
        // Below the last level, the step forward must reach the store at once. For kLast the test
        // makes no demand on the stored id.
        if (c.levelId < kLast) {
            EXPECT_EQ(game.GetEngine().Store().GetInt("num_Level_Id"), main.levelId);
        }
    }
}

TEST(Game, StoredCountsAreBroughtIntoTheirRangesOnRead)
{
    constexpr int kMax = 2147483647;
    // Written as a subtraction because 2147483648 does not fit in an int, so the minimum cannot be
    // a plain negated int literal.
    constexpr int kMin = -2147483647 - 1;
    struct Case {
        int stored;
        int lives; // of 5
        int coins;
        bool switchedOn;
    };
    // One stored number is read by three different rules. Lives are held between 0 and 5, coins
    // have only the lower bound 0, and a switch is on for the positive values and off for the
    // negative ones. So 6 gives 5 lives, 6 coins and sound on.
    for (const Case& c : {Case {3, 3, 3, true}, Case {kMax, 5, kMax, true}, Case {6, 5, 6, true}, Case {-5, 0, 0, false},
             Case {kMin, 0, 0, false}}) {
        SCOPED_TRACE(c.stored);
        TempDir dataDir;
        {
            Result<std::unique_ptr<KeyValueStore>> store = KeyValueStore::Open(dataDir / "store.db");
            ASSERT_TRUE(store.Ok());
            for (const char* key : {"num_lives", "num_coins", "sound_enabled", "music_enabled"})
                (*store)->SetInt(key, c.stored);
        }
        LogCapture log;
        TestGame::Options options;
        options.dataDir = dataDir.Path();
        TestGame game(std::move(options));
        Game& g = game.GetGame();
        EXPECT_EQ(g.Lives().Lives(), c.lives);
        // The key is searched for with its quotation marks, so that only a message that quotes
        // this exact name counts.
        EXPECT_EQ(log.Contains(LogLevel::Warning, "\"num_lives\""), c.stored != c.lives);
        EXPECT_EQ(g.Coins().Coins(), c.coins);
        EXPECT_EQ(g.Sounds().SoundEnabled(), c.switchedOn);
        EXPECT_EQ(g.Music().MusicEnabled(), c.switchedOn);

        // The removal must start from the corrected value: a stored 6 is read as 5 and leaves 4,
        // not 5. With no lives left the count stays at 0.
        g.Lives().RemoveLife();
        EXPECT_EQ(g.Lives().Lives(), std::max(c.lives - 1, 0)) << "one life less than the lives read";
        // Every case ends below 5 lives here, so the countdown must run in each, even where there
        // was no life to take.
        EXPECT_EQ(g.Lives().RunningCountdown(), true);
        g.Coins().BuyCoins(1);
        // The balance stops at the largest int; adding one there would overflow.
        EXPECT_EQ(g.Coins().Coins(), c.coins == kMax ? kMax : c.coins + 1);
    }
}

TEST(Game, LivesCoinsAndCountdownSurviveARestart)
{
    TempDir dataDir;
    TestGame::Options first;
    first.dataDir = dataDir.Path();
    // LocalMorning takes 8 hours off to give a UTC time, and localOffset adds them again for the
    // game, which then sees 09:55 local.
    first.start = LocalMorning();
    first.localOffset = 8h;
    {
        TestGame game(first);
        LivesSystem& lives = game.GetGame().Lives();
        // Takes the lives from 5 to 1, which leaves room for several to come back after the
        // restart.
        for (int i = 0; i < 4; ++i)
            lives.RemoveLife();
        EXPECT_EQ(lives.Lives(), 1);
        EXPECT_TRUE(lives.RunningCountdown());
        game.GetGame().Coins().SpendCoins(250);
        game.Advance(0.5); // closed well before the next life is due (10:00:00 local)
    }

    // Reopened at 10:06:40 local: 400 s past the due moment gives two lives and 200 s to go.
    TestGame::Options second = first;
    // Lives come 300 s apart: one was due at 10:00:00, another at 10:05:00, and the next is due at
    // 10:10:00. At 10:06:40 that makes 1 + 2 = 3 lives and 200 s left.
    second.start = LocalMorning() + 5min + 6min + 40s;
    TestGame game(second);
    LivesSystem& lives = game.GetGame().Lives();
    EXPECT_EQ(lives.Lives(), 3);
    EXPECT_TRUE(lives.RunningCountdown());
    EXPECT_NEAR(lives.TimeSpan().count(), 200, 1.0);
    EXPECT_EQ(game.GetGame().Coins().Coins(), 750);
    EXPECT_EQ(game.GetEngine().Store().GetInt("num_boosters_Tips"), 1) << "existing keys are not seeded again";

    // One second more than the 200 s left, so exactly one further life arrives.
    game.Advance(201);
    EXPECT_EQ(lives.Lives(), 4) << "the countdown goes on after the restart";
}

TEST(Game, WindowsPopInAndOutAndToastsDoNotQueue)
{
    TestGame game;
    UIManager& windows = game.GetGame().Windows();
    TipsWindowData data(TipsType::NetError, "", "");
    windows.ShowWindow(WindowType::TipsWindow, &data);
    WindowBase* window = windows.FindWindow(WindowType::TipsWindow);
    ASSERT_NE(window, nullptr);
    // Checked before any time passes: the content starts at scale 0 and grows from there.
    EXPECT_FLOAT_EQ(window->WindowContent->Scale().x, 0);
    game.Advance(0.5);
    EXPECT_NEAR(window->WindowContent->Scale().x, 1, 1e-3);
    EXPECT_NEAR(window->canvasGroup->Alpha(), 1, 1e-3);

    windows.HideWindow(WindowType::TipsWindow);
    game.Advance(0.25);
    // The window pointer is still used after hiding, since hiding switches the canvas group off
    // and leaves the window in place.
    EXPECT_FALSE(window->canvasGroup->ActiveSelf());

    TipsManager& tips = game.GetGame().Tips();
    tips.ShowTips("第一条");
    tips.ShowTips("第二条");
    Node* tipsNode = game.GetGame().TipsLayer().FindInDescendants("Tips");
    ASSERT_NE(tipsNode, nullptr);
    ASSERT_NE(tipsNode->GetWidget<Text>(), nullptr);
    EXPECT_EQ(tipsNode->GetWidget<Text>()->GetText(), "第一条") << "a toast during a playing one is dropped";
    // The two steps enclose the 1.3 s of a toast: at 1.25 s it still plays, at 1.35 s it is gone.
    // Only then can the next text get through.
    game.Advance(1.25);
    EXPECT_TRUE(tips.Playing());
    game.Advance(0.1);
    EXPECT_FALSE(tips.Playing()) << "gone 1.3 s after it started";
    tips.ShowTips("第三条");
    EXPECT_EQ(tipsNode->GetWidget<Text>()->GetText(), "第三条");
}

TEST(Game, SoundSwitchPersistsAndSilencesEffects)
{
    TempDir dataDir;
    TestGame::Options options;
    options.dataDir = dataDir.Path();
    {
        TestGame game(options);
        // Waits for the clips, so that silence in the second run comes from the switch and not
        // from a sound still loading.
        ASSERT_TRUE(game.WaitForAudioLoads());
        SettingPopup* popup = game.GetGame().Settings();
        ASSERT_NE(popup, nullptr);
        popup->SetVisible(true);
        game.Advance(0.1);
        ASSERT_TRUE(game.Tap("Windows/SettingPopup/" + std::string(SettingPopup::kSoundButton)).Ok());
        EXPECT_EQ(game.GetEngine().Store().GetInt("sound_enabled"), 0);
    }
    TestGame game(options);
    ASSERT_TRUE(game.WaitForAudioLoads());
    EXPECT_EQ(game.GetEngine().Store().GetInt("sound_enabled"), 0);
    SoundManager& sounds = game.GetGame().Sounds();
    // Other sounds may hold players already, so the count is compared with the one before the call
    // rather than with 0.
    const std::size_t busyBefore = sounds.SoundPool().ActiveCount();
    sounds.PlaySound("ture", false);
    EXPECT_EQ(sounds.SoundPool().ActiveCount(), busyBefore) << "no player taken while sound is off";
}

// Uses the hooks the game installs itself. Changes go in at one end, the engine's network or the
// constants, and are read at the other, which shows that the two are joined.
TEST(Game, ItsHooksReadTheNetworkAndReachTheMusic)
{
    TestGame game;
    GameplayConstants& constants = game.GetGame().Constants();
    Engine& engine = game.GetGame().GetEngine();
    struct Case {
        NetworkReachability network;
        bool reachable;
    };
    for (const Case& c : {Case {NetworkReachability::NotReachable, false},
             Case {NetworkReachability::ViaCarrierDataNetwork, true}, Case {NetworkReachability::ViaLocalAreaNetwork, true}}) {
        SCOPED_TRACE(static_cast<int>(c.network));
        engine.Network().Set(c.network);
        EXPECT_EQ(constants.NetWorkCheck(), c.reachable);
    }

    const AudioSource& music = game.GetGame().Music().Source();
    constants.GlobalSoundState(false);
    EXPECT_EQ(music.Volume(), 0.0f) << "sound off silences the background music";
    constants.GlobalSoundState(true);
    EXPECT_EQ(music.Volume(), 1.0f);
}

// A seam left empty shows up only when something calls it, so all listed ones are looked at here.
// The list is kept by hand: a new seam is not covered until it gets its own line.
TEST(Game, EverySeamOfItsSubsystemsIsConnected)
{
    TestGame run;
    Game& game = run.GetGame();
    std::vector<std::string> empty;
    // Collects names instead of failing at the first gap, so one run reports every empty seam. The
    // generic parameter accepts any seam type that can be tested as a bool.
    const auto check = [&empty](std::string_view name, const auto& seam) {
        if (!seam)
            empty.emplace_back(name);
    };
// Builds the reported name from the two arguments, for example "side.showBanner", so the local
// names below appear in the failure text.
#define SQ_SEAM(seams, member) check(#seams "." #member, seams.member)
    const SideFeatures::Seams& side = game.Side().GetSeams();
    SQ_SEAM(side, showRewardedVideo);
    SQ_SEAM(side, setPlayerMoney);
    SQ_SEAM(side, hideNative);
    SQ_SEAM(side, showLastNative);
    SQ_SEAM(side, hideBanner);
    SQ_SEAM(side, showBanner);
    SQ_SEAM(side, songChangeType);
    const ScenesManager::Seams& scenes = game.Scenes().GetSeams();
    SQ_SEAM(scenes, preloadADIngoreReady);
    SQ_SEAM(scenes, setRedPos);
    SQ_SEAM(scenes, startMarquee);
    SQ_SEAM(scenes, stopMarquee);
    SQ_SEAM(scenes, showAdBubble);
    SQ_SEAM(scenes, songChangeType);
    SQ_SEAM(scenes, tracker);
    SQ_SEAM(scenes, songLevel);
    const GameConfigManager::Seams& config = game.Config().GetSeams();
    SQ_SEAM(config, showLoadType);
    SQ_SEAM(config, hideLoadType);
    SQ_SEAM(config, initAd);
    SQ_SEAM(config, updateCpLevelInterval);
    SQ_SEAM(config, createThinkingDataTracker);
    SQ_SEAM(config, initTracking);
    SQ_SEAM(config, setSwitches);
    SQ_SEAM(config, gameServer);
    const RedPacketSeams& red = game.RedStarter().GetSeams();
    SQ_SEAM(red, showRewardVideo);
    SQ_SEAM(red, preloadADIngoreReady);
    SQ_SEAM(red, startMarquee);
    const LevelAds& level = game.Ads();
    SQ_SEAM(level, hideBanner);
    SQ_SEAM(level, showBanner);
    SQ_SEAM(level, showNative);
    SQ_SEAM(level, hideNative);
    SQ_SEAM(level, showLastNative);
    SQ_SEAM(level, showRewardedVideo);
    SQ_SEAM(level, levelEnd);
    const AdBubbleWindow::Ads& bubble = game.BubbleAds();
    SQ_SEAM(bubble, hideBanner);
    SQ_SEAM(bubble, showBanner);
    SQ_SEAM(bubble, showNative);
    SQ_SEAM(bubble, hideNative);
    SQ_SEAM(bubble, showRewardVideo);
    const GameplayAds& levelEnd = game.Constants().Ads();
    SQ_SEAM(levelEnd, GetPlayerMoney);
    SQ_SEAM(levelEnd, ShowRewardVideo);
    SQ_SEAM(levelEnd, ShowInterstitialVideo);
    SQ_SEAM(levelEnd, RandomValue);
    SQ_SEAM(levelEnd, LevelIntervals);
    SQ_SEAM(levelEnd, PreloadADIngoreReady);
#undef SQ_SEAM
    EXPECT_EQ(empty, std::vector<std::string> {});
}
