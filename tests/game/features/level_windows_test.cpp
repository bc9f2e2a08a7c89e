/*
 * Drives the win window and the two shop windows by taps and simulated time, and checks coins,
 * lives, props, level numbers and on-screen text. The Windows helper starts a game without its
 * scene flow and replaces the ad calls with recorders that keep the callbacks, so a test decides
 * when a video pays out or the level end goes on. Balances are written to the store first, then a
 * window is shown, tapped and given time to finish its animation. One test plays through the full
 * scene flow instead, because it needs the main scene to be rebuilt, and the last uses LevelAds
 * alone.
 */
#include "game/features/buy_booster_button.h"
#include "game/features/game_win_window.h"
#include "game/features/level_ads.h"
#include "engine/scene/button.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/buy_coins_bar.h"
#include "game/shell/coins_system.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/lives_system.h"
#include "game/shell/main.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/song/song_manager.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A game without its scene flow, for the level's windows, with the ad calls recorded.
struct Windows {
    Windows()
        : game(Options())
    {
        Game& g = game.GetGame();
        // The callback is kept, not run, so a test can look at the state between the tap and the
        // reward.
        g.Ads().showRewardedVideo = [this](std::string_view placement, std::function<void()> onReward) {
            placements.emplace_back(placement);
            reward = std::move(onReward);
        };
        // Holds the answer back in the same way. A further call replaces the stored callback, so
        // only the latest one can be run, while levelEnds counts them all.
        g.Ads().levelEnd = [this](std::function<void()> callback) {
            ++levelEnds;
            pendingLevelEnd = std::move(callback);
        };
        g.Ads().hideBanner = [this] { ++bannerHides; };
        g.Ads().showBanner = [this] { ++bannerShows; };
        g.Ads().showNative = [this](Rect, std::string_view position) { natives.emplace_back(position); };
    }
    static TestGame::Options Options()
    {
        TestGame::Options options;
        options.runStart = false;
        return options;
    }
    [[nodiscard]] KeyValueStore& Store() { return game.GetEngine().Store(); }
    [[nodiscard]] UIManager& Manager() { return game.GetGame().Windows(); }
    [[nodiscard]] std::string TextAt(std::string_view path)
    {
        const Text* text = game.GetEngine().GetScene().Root().Find<Text>(path);
        return text ? text->GetText() : "<none>";
    }
    // Empty when no tip is playing, so a test that expects a message also fails if the tip never
    // appeared or is already over.
    [[nodiscard]] std::string Toast()
    {
        TipsManager& tips = game.GetGame().Tips();
        return tips.Playing() ? tips.RootNode()->FindInDescendants("Tips")->GetWidget<Text>()->GetText() : "";
    }
    // A failed ASSERT leaves only this helper; the test goes on, but is marked as failed with the
    // reason the tap did not work.
    void Tap(std::string_view path)
    {
        Result<void> tapped = game.Tap(path);
        ASSERT_TRUE(tapped.Ok()) << tapped.GetError().message;
    }
    // Lets the opening animation finish, with a tenth of a second to spare, before the test goes
    // on. Tests that check the moments right after opening call ShowWindow themselves.
    void Show(WindowType type, const UIEventData* data = nullptr)
    {
        Manager().ShowWindow(type, data);
        game.Advance(UIManager::kScaleInSeconds + 0.1);
    }

    TestGame game;
    std::vector<std::string> placements;
    std::function<void()> reward;
    int levelEnds = 0;
    std::function<void()> pendingLevelEnd;
    int bannerHides = 0;
    int bannerShows = 0;
    std::vector<std::string> natives;
};

// The reward and the level step belong to showing the window, not to a button. They happen at
// once, before the panel has dropped in, and again at the next showing.
TEST(GameWinWindow, CreditsTheRewardAndAdvancesTheLevelOnEveryShowing)
{
    Windows w;
    Game& g = w.game.GetGame();
    // Stored level 6 and displayed level 7 differ by one. Showing the window displays 7, then
    // moves the pair on to 7 and 8.
    w.Store().SetInt("num_Level_Id", 6);
    g.GetMain().levelId = 6;
    g.GetMain().reallevelId = 7;
    const int coins = g.Coins().Coins();
    GameWinWindowData data;
    data.songName = "下山";

    w.Manager().ShowWindow(WindowType::GameWinWindow, &data);
    // The panel starts far above its place and drops in after a moment.
    Node* content = w.game.GetEngine().GetScene().Find("Windows/GameWinWindow/WindowContent");
    ASSERT_NE(content, nullptr);
    // The resting height is worked out from the starting one: the panel begins kDropHeight short
    // of its place on the y axis, so start plus kDropHeight is where it must end.
    const float rest = content->AnchoredPosition().y + GameWinWindow::kDropHeight;
    // Stops 0.02 seconds before the wait ends, so the panel must not have moved yet.
    w.game.Advance(GameWinWindow::kWaitSeconds - 0.02);
    EXPECT_FLOAT_EQ(content->AnchoredPosition().y, rest - GameWinWindow::kDropHeight);
    // The text names the level just won, 7, although reallevelId is already 8 by now. It therefore
    // has to be set from the number before the step.
    EXPECT_EQ(w.TextAt("Windows/GameWinWindow/WindowContent/Level"), "恭喜通关第7关");
    EXPECT_EQ(w.TextAt("Windows/GameWinWindow/WindowContent/SongName"), "《下山》");
    EXPECT_EQ(w.TextAt("Windows/GameWinWindow/WindowContent/Reward/GoldRewardText"), "20");
    EXPECT_EQ(g.Coins().Coins(), coins + 20);
    EXPECT_EQ(g.GetMain().reallevelId, 8);
    EXPECT_EQ(w.Store().GetInt("num_Level_Id"), 7) << "kept even if the app closes on this window";
    EXPECT_EQ(w.bannerHides, 1);
    EXPECT_EQ(w.natives, (std::vector<std::string> {"Native_GameEnd"}));

    // Then the fan fills and the effect shows.
    EXPECT_FALSE(w.game.GetEngine().GetScene().Find("Windows/GameWinWindow/WindowContent/overEffect")->ActiveSelf());
    // Covers wait, drop and fan in one go. Most of the wait has already passed, so this leaves
    // ample time for the whole sequence to end.
    w.game.Advance(GameWinWindow::kWaitSeconds + GameWinWindow::kDropSeconds + GameWinWindow::kFanSeconds + 0.1);
    EXPECT_FLOAT_EQ(content->AnchoredPosition().y, rest);
    EXPECT_TRUE(w.game.GetEngine().GetScene().Find("Windows/GameWinWindow/WindowContent/overEffect")->ActiveSelf());

    // A second showing credits again.
    g.Windows().HideWindow(WindowType::GameWinWindow);
    w.Show(WindowType::GameWinWindow, &data);
    // Two showings at 20 coins each make 40, and the title has moved on to level 8, the number
    // left by the first showing.
    EXPECT_EQ(g.Coins().Coins(), coins + 40);
    EXPECT_EQ(w.TextAt("Windows/GameWinWindow/WindowContent/Level"), "恭喜通关第8关");
}

// The balance and the number on the bar are separate: the balance rises at once, while the bar
// keeps the old number until the first coin lands and then counts up.
TEST(GameWinWindow, CreditedCoinsFlyToTheCounterWhichThenCountsUp)
{
    Windows w;
    Game& g = w.game.GetGame();
    BuyCoinsBar* bar = g.CoinsBar();
    ASSERT_NE(bar, nullptr);
    const long long before = g.Coins().Coins();
    // Destroyed nodes can still be listed among the children for a while, so they are left out of
    // the count.
    const auto flying = [&w] {
        int count = 0;
        for (const auto& child : w.game.GetEngine().GetScene().Root().Children())
            count += child->Name() == "FlyingCoin" && !child->Destroyed() ? 1 : 0;
        return count;
    };
    GameWinWindowData data;
    data.songName = "下山";
    w.Manager().ShowWindow(WindowType::GameWinWindow, &data);
    EXPECT_EQ(g.Coins().Coins(), before + 20) << "credited at once";

    // While the panel drops in and the reward is read the counter waits for the coins.
    w.game.Advance(GameWinWindow::kWaitSeconds + GameWinWindow::kDropSeconds + GameWinWindow::kFanSeconds
        + GameWinWindow::kCoinsFlyDelay - 0.05);
    // The clock is 0.05 seconds short of take-off here, and the next step of 0.1 carries it 0.05
    // past. The two checks pin the delay down from both sides.
    EXPECT_EQ(bar->ShownCoins(), before);
    EXPECT_EQ(flying(), 0);
    w.game.Advance(0.1);
    EXPECT_EQ(flying(), BuyCoinsBar::kFlyingCoins) << "the coins leave the window";
    EXPECT_EQ(bar->ShownCoins(), before);

    // The first coin has now landed but the count is not over, so the bar shows more than before.
    // The final number is checked only after the next step.
    w.game.Advance(BuyCoinsBar::kFlySeconds + 0.1);
    EXPECT_TRUE(bar->Counting()) << "the first coin to land starts the count";
    EXPECT_GT(bar->ShownCoins(), before);
    // Coins leave one after another, so the time allowed is the count plus one stagger per coin,
    // enough for the last to land.
    w.game.Advance(BuyCoinsBar::kCountSeconds + BuyCoinsBar::kFlyStagger * BuyCoinsBar::kFlyingCoins);
    EXPECT_EQ(bar->ShownCoins(), before + 20);
    EXPECT_EQ(w.TextAt("TopBar/BuyCoinsBar/numCoinsText"), BuyCoinsBar::FormatCoins(before + 20));
    EXPECT_EQ(flying(), 0) << "every coin that landed is gone";
}

// A window shown without data still opens but pays nothing, and the level number stays at its
// starting value of 1.
TEST(GameWinWindow, WithoutARecordNothingIsCredited)
{
    Windows w;
    const int coins = w.game.GetGame().Coins().Coins();
    w.Show(WindowType::GameWinWindow);
    EXPECT_TRUE(w.Manager().IsShown(WindowType::GameWinWindow));
    EXPECT_EQ(w.game.GetGame().Coins().Coins(), coins);
    EXPECT_EQ(w.game.GetGame().GetMain().reallevelId, 1);
}

// The sequence goes on, off, off, on, so it covers both changes and a repeated off. The window is
// hidden after each round because the switch is read when it is shown; a state set only at the
// first showing would fail in round two.
TEST(GameWinWindow, WheelButtonFollowsTheSwitchOnEveryShowing)
{
    Windows w;
    GameWinWindowData data;
    Node* wheel = nullptr;
    for (bool open : {true, false, false, true}) {
        SCOPED_TRACE(open);
        w.game.GetGame().Constants().isOpenWheel = open;
        w.Show(WindowType::GameWinWindow, &data);
        wheel = w.game.GetEngine().GetScene().Find("Windows/GameWinWindow/WindowContent/WheelButton");
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(wheel->ActiveSelf(), open);
        w.Manager().HideWindow(WindowType::GameWinWindow);
    }
}

// Neither button leaves the window by itself. Each hands a callback to the level-end policy, and
// nothing moves on until that callback is run.
TEST(GameWinWindow, NextAndCloseGoThroughTheLevelEndPolicyIntoTheNextLevel)
{
    Windows w;
    GameWinWindowData data;
    data.songName = "芒种";
    w.Show(WindowType::GameWinWindow, &data);
    const std::string next = "Windows/GameWinWindow/WindowContent/Next";
    w.Tap(next);
    w.Tap("Windows/GameWinWindow/WindowContent/CloseBtn");
    // Two taps are recorded but a single answer follows, and that one answer is enough to close
    // the window and load the level.
    EXPECT_EQ(w.levelEnds, 2) << "taps before the policy answers each go to it, the close button's too";
    EXPECT_TRUE(w.Manager().IsShown(WindowType::GameWinWindow));
    // Read before the answer is given. Showing the window has already moved reallevelId on, so
    // this is the level that has to be loaded next.
    const int level = w.game.GetGame().GetMain().reallevelId;
    w.pendingLevelEnd();
    EXPECT_FALSE(w.Manager().IsShown(WindowType::GameWinWindow));
    EXPECT_EQ(w.game.GetGame().Songs().CurrentLevel(), level) << "the next level was loaded";
    EXPECT_EQ(w.bannerShows, 1);
    // Once the next level is loading, the button is switched off and cannot start another one.
    EXPECT_FALSE(w.game.GetEngine().GetScene().Find(next)->GetWidget<Button>()->Interactable());
}

// A refill costs 300 coins however many lives are missing: 2 lives with 300 coins end at 5 and 0,
// and 0 lives with 1000 coins end at 5 and 700. With 299 coins, or with lives already full,
// nothing is taken and the window stays open.
TEST(BuyLivesWindow, CoinsRefillOnlyWhatIsMissingAndOnlyWhenTheyReach)
{
    struct Case {
        int lives;
        int coins;
        const char* toast;
        int livesAfter;
        int coinsAfter;
        bool stillShown;
    };
    for (const Case& c : {Case {2, 299, "金币不足", 2, 299, true}, Case {2, 300, "购买成功", 5, 0, false},
             Case {0, 1000, "购买成功", 5, 700, false}, Case {5, 1000, "体力已满", 5, 1000, true}}) {
        SCOPED_TRACE(testing::Message() << c.lives << " lives, " << c.coins << " coins");
        Windows w;
        // Written to the store before the window opens, so that the window and the coin and life
        // counts all start from the row's values.
        w.Store().SetInt("num_lives", c.lives);
        w.Store().SetInt("num_coins", c.coins);
        w.Show(WindowType::BuyLivesWindow);
        EXPECT_EQ(w.TextAt("Windows/BuyLivesWindow/WindowContent/Lives"), std::to_string(c.lives) + "/5");
        w.Tap("Windows/BuyLivesWindow/WindowContent/GoldRecover");
        w.game.Advance(0.1);
        EXPECT_EQ(w.Toast(), c.toast);
        EXPECT_EQ(w.game.GetGame().Lives().Lives(), c.livesAfter);
        EXPECT_EQ(w.game.GetGame().Coins().Coins(), c.coinsAfter);
        // A window that closes does so with an animation, so whether it is still shown can be
        // checked only after that time has passed.
        w.game.Advance(UIManager::kScaleOutSeconds + 0.1);
        EXPECT_EQ(w.Manager().IsShown(WindowType::BuyLivesWindow), c.stillShown);
    }
}

TEST(BuyLivesWindow, VideoRefillsAfterARewardedCloseAndNotWhenFull)
{
    Windows w;
    w.Store().SetInt("num_lives", 1);
    w.Show(WindowType::BuyLivesWindow);
    w.Tap("Windows/BuyLivesWindow/WindowContent/ADRecover");
    ASSERT_EQ(w.placements, (std::vector<std::string> {"BuyLive"}));
    EXPECT_EQ(w.game.GetGame().Lives().Lives(), 1) << "nothing before the reward";
    // Stands for the end of a video watched to the finish. Until it is called, the tap has granted
    // nothing.
    w.reward();
    EXPECT_EQ(w.game.GetGame().Lives().Lives(), 5);
    w.game.Advance(UIManager::kScaleOutSeconds + 0.1);
    EXPECT_FALSE(w.Manager().IsShown(WindowType::BuyLivesWindow));

    // The second showing starts with the 5 lives the video gave. The tap must be answered with the
    // tip alone, so the number of videos asked for stays at one.
    w.Show(WindowType::BuyLivesWindow);
    w.Tap("Windows/BuyLivesWindow/WindowContent/ADRecover");
    EXPECT_EQ(w.placements.size(), 1U) << "no video while lives are full";
    EXPECT_EQ(w.Toast(), "体力已满");
}

// The way into the window is the hint button itself: with no props left, tapping it opens the
// shop. A purchase must then show on that same button without further calls from the test.
TEST(BuyPropsWindow, CoinsBuyPropsAndUpdateTheHintButton)
{
    struct Case {
        int coins;
        int propsAfter;
        int coinsAfter;
        const char* toast;
    };
    for (const Case& c : {Case {299, 0, 299, "金币不足"}, Case {300, 3, 0, "购买成功"}}) {
        SCOPED_TRACE(c.coins);
        Windows w;
        Game& g = w.game.GetGame();
        // No main scene exists in this setup, so the level gets a host node of its own. Anchors
        // from 0 to 1 stretch it over the whole panel layer.
        Node& host = g.PanelLayer().AddChild("LevelHost");
        host.SetAnchors({0, 0}, {1, 1});
        g.Songs().Attach(host);
        g.Songs().Init();
        w.Store().SetInt(g.Constants().TipsKey, 0);
        w.Store().SetInt("num_coins", c.coins);
        // The store was written directly after the level was built, so the button has to be told
        // to read the count again.
        g.Songs().HintButton()->UpdateText();
        w.Tap("Panels/LevelHost/SongLevel/HintBtn");
        w.game.Advance(UIManager::kScaleInSeconds + 0.1);
        ASSERT_TRUE(w.Manager().IsShown(WindowType::BuyPropsWindow));
        // The window offers 3 props. At a price of 300 coins the first row, with 299, gets none,
        // while the second pays everything it has for 3.
        EXPECT_EQ(w.TextAt("Windows/BuyPropsWindow/WindowContent/NumText"), "+3");
        w.Tap("Windows/BuyPropsWindow/WindowContent/goldBuyBtn");
        EXPECT_EQ(w.Toast(), c.toast);
        EXPECT_EQ(w.Store().GetInt(g.Constants().TipsKey), c.propsAfter);
        EXPECT_EQ(g.Coins().Coins(), c.coinsAfter);
        EXPECT_EQ(w.TextAt("Panels/LevelHost/SongLevel/HintBtn/amountText"), "提示x" + std::to_string(c.propsAfter));
        w.game.Advance(UIManager::kScaleOutSeconds + 0.1);
        EXPECT_FALSE(w.Manager().IsShown(WindowType::BuyPropsWindow)) << "closes either way";
    }
}

TEST(BuyPropsWindow, VideoGivesPropsAfterARewardedClose)
{
    struct Case {
        int stored;
        int after;
    };
    // The count stops at the largest stored int; a negative one is read as none.
    for (const Case& c : {Case {1, 4}, Case {2147483647, 2147483647}, Case {2147483646, 2147483647}, Case {-5, 3}}) {
        SCOPED_TRACE(c.stored);
        Windows w;
        const std::string& key = w.game.GetGame().Constants().TipsKey;
        w.Store().SetInt(key, c.stored);
        w.Show(WindowType::BuyPropsWindow);
        w.Tap("Windows/BuyPropsWindow/WindowContent/adBuyBtn");
        ASSERT_EQ(w.placements, (std::vector<std::string> {"BuyPopButton"}));
        // The stored number is unchanged until the reward, even the negative one, so showing the
        // window and tapping do not correct it.
        EXPECT_EQ(w.Store().GetInt(key), c.stored);
        w.reward();
        EXPECT_EQ(w.Store().GetInt(key), c.after);
    }
}

TEST(BuyPropsWindow, ReachesTheHintButtonOfTheMainSceneInForceAfterRebuilds)
{
    // The whole way a player goes, by taps: the level, the props window, back home, through the
    // launch scene (which builds the main scene and its level anew), and again.
    TestGame game;
    Game& g = game.GetGame();
    KeyValueStore& store = game.GetEngine().Store();
    const std::string level = "Panels/MainScene/PictureScene/LevelRoot/SongLevel/";
    const auto tap = [&game](const std::string& path) {
        Result<void> tapped = game.Tap(path);
        ASSERT_TRUE(tapped.Ok()) << path << ": " << tapped.GetError().message;
    };
    // The first round uses the first main scene and the later ones a rebuilt scene. A window that
    // kept hold of the first hint button would pass round 0 and fail in round 1.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Reset in each round, so the hint button opens the shop again and the purchase ends at
        // exactly 3 props.
        store.SetInt(g.Constants().TipsKey, 0);
        store.SetInt("num_coins", 1000);
        tap("Panels/MainScene/HomePanel/startFillGame");
        ASSERT_TRUE(g.Scenes().LevelPanelOpen());
        tap(level + "HintBtn");
        game.Advance(UIManager::kScaleInSeconds + 0.1);
        ASSERT_TRUE(g.Windows().IsShown(WindowType::BuyPropsWindow));
        tap("Windows/BuyPropsWindow/WindowContent/goldBuyBtn");
        EXPECT_EQ(store.GetInt(g.Constants().TipsKey), 3);
        // The text is looked up by path each time, so it comes from the button in the scene tree
        // now and not from one of an earlier round.
        EXPECT_EQ(game.GetEngine().GetScene().Root().Find<Text>(level + "HintBtn/amountText")->GetText(), "提示x3")
            << "the button on screen shows the purchase";
        game.Advance(UIManager::kScaleOutSeconds + 0.1);

        tap("Panels/MainScene/PictureScene/Home");
        tap("Panels/MainScene/HomePanel/Buttons/OtherButton");
        // The change of scene is given two frames to take effect before the active scene is
        // checked.
        game.Advance(2 * HeadlessHost::kFrameSeconds);
        ASSERT_EQ(g.Scenes().ActiveScene(), ScenesManager::kHomeScene);
        // Returns to a newly built main scene, which the next round starts from. Without this, the
        // next tap on the home panel would find nothing.
        game.EnterMainScene();
    }
}

// The same window is shown twice, first with a video hook and then without. The button has to
// follow the change at the second showing.
TEST(ShopWindows, VideoButtonsAreGreyedAndSayWhyWhileNoVideoCanBeShown)
{
    struct Case {
        WindowType type;
        const char* button;
    };
    for (const Case& c : {Case {WindowType::BuyLivesWindow, "Windows/BuyLivesWindow/WindowContent/ADRecover"},
             Case {WindowType::BuyPropsWindow, "Windows/BuyPropsWindow/WindowContent/adBuyBtn"}}) {
        SCOPED_TRACE(c.button);
        Windows w;
        // One life is below the maximum, so the tap cannot be answered with the tip about full
        // lives, which would hide the one tested here.
        w.Store().SetInt("num_lives", 1);
        // The node found at the first showing is used again at the second, so the test relies on
        // the window keeping its nodes while hidden.
        Node* button = nullptr;
        {
            w.Show(c.type);
            button = w.game.GetEngine().GetScene().Find(c.button);
            ASSERT_NE(button, nullptr);
            EXPECT_FLOAT_EQ(button->Alpha(), 1) << "a video can be shown";
            w.Manager().HideWindow(c.type);
            w.game.Advance(UIManager::kScaleOutSeconds + 0.1);
        }
        // An empty function is how a game without a video source looks to the windows.
        w.game.GetGame().Ads().showRewardedVideo = {};
        w.Show(c.type);
        EXPECT_LT(button->Alpha(), 0.6F);
        w.Tap(c.button);
        EXPECT_EQ(w.Toast(), TipsManager::kNoVideo);
        EXPECT_EQ(w.game.GetGame().Lives().Lives(), 1);
        EXPECT_TRUE(w.Manager().IsShown(c.type)) << "nothing granted, the window stays";
    }
}

// A default LevelAds has no hooks set, and its two calls differ on purpose. A video that cannot be
// shown returns false and never runs the reward, while the level end runs its callback at once,
// since otherwise a game without ads would be stuck on the win window.
TEST(LevelAds, WithoutAnAdModuleNothingIsGrantedAndTheLevelEndGoesOn)
{
    LevelAds ads;
    bool rewarded = false;
    EXPECT_FALSE(ads.ShowRewardedVideo("BuyLive", [&] { rewarded = true; }));
    EXPECT_FALSE(rewarded);
    bool went = false;
    ads.LevelEnd([&] { went = true; });
    EXPECT_TRUE(went);
}

} // namespace
