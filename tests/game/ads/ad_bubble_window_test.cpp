/*
 * Checks the ad bubble's reward window by running a whole test game and pressing the window's real
 * buttons. The fixture swaps the window's ad hooks for lambdas that log each call in order, so a
 * test can compare both the player's balance and the exact sequence of ad calls. A test shows the
 * window for a type, may overwrite the drawn reward with a known amount, taps a button, and
 * advances game time before checking that the window has gone.
 */
#include "game/ads/ad_bubble_window.h"
#include "engine/scene/text.h"
#include "game/shell/coins_system.h"
#include "game/shell/lives_system.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kWindow = "Windows/AdBubbleWindow/WindowContent/";

/// The bubble's reward window on a game whose ad calls are recorded; a requested video is
/// watched to the end at once unless told otherwise.
struct BubbleWindow {
    // The hooks capture this, so the fixture has to stay at one address for as long as the game
    // may call them.
    BubbleWindow()
    {
        AdBubbleWindow::Ads& ads = game.GetGame().BubbleAds();
        ads.hideBanner = [this] { calls.emplace_back("hideBanner"); };
        ads.showBanner = [this] { calls.emplace_back("showBanner"); };
        ads.showNative = [this](Rect, std::string_view position) { calls.push_back("native:" + std::string(position)); };
        ads.hideNative = [this] { calls.emplace_back("hideNative"); };
        ads.showRewardVideo = [this](std::string_view placement, std::function<void()> onReward) {
            // Logged before the readiness check, so a refused video still leaves its entry in the
            // list.
            calls.push_back("video:" + std::string(placement));
            if (!videoReady)
                return false;
            // The reward runs inside the request itself, so its effects are already in place when
            // the tap returns.
            onReward();
            return true;
        };
    }
    AdBubbleWindow& Show(AdBubbleType type)
    {
        AdBubbleWindowData data;
        data.type = type;
        game.GetGame().Windows().ShowWindow(WindowType::AdBubbleWindow, &data);
        // Runs slightly past the pop-in animation so that a following tap meets a fully shown
        // window.
        game.Advance(UIManager::kScaleInSeconds + 0.1);
        return *dynamic_cast<AdBubbleWindow*>(game.GetGame().Windows().FindWindow(WindowType::AdBubbleWindow));
    }
    [[nodiscard]] bool Open() { return game.GetGame().Windows().IsShown(WindowType::AdBubbleWindow); }
    [[nodiscard]] std::string Toast()
    {
        TipsManager& tips = game.GetGame().Tips();
        // An empty string means no tip is playing, so a test expecting a text also fails when no
        // toast came up.
        return tips.Playing() ? tips.RootNode()->FindInDescendants("Tips")->GetWidget<Text>()->GetText() : "";
    }
    [[nodiscard]] std::string Title()
    {
        return game.GetEngine().GetScene().Root().Find<Text>(kWindow + "rewardTitle")->GetText();
    }

    TestGame game;
    std::vector<std::string> calls;
    bool videoReady = true;
};

} // namespace

TEST(AdBubbleWindow, ClosingTakesTheOfferAndTheVideoDoublesIt)
{
    // Lives are compared as a final total, capped at 5, and coins as a gain over the starting
    // balance. With 1 life and 1 offered, the video doubles the offer to 2 and leaves 3; with 4
    // lives and 3 offered, the sum of 7 stops at 5 and the toast says full instead of naming an
    // amount.
    struct Case {
        const char* what;
        AdBubbleType type;
        int livesBefore;
        int offered;
        bool watch;
        int livesAfter;
        int coinsGained;
        const char* toast;
    };
    const Case cases[] = {
        {"lives full, close", AdBubbleType::lives, 5, 2, false, 5, 0, "体力已满"},
        {"lives full, video", AdBubbleType::lives, 5, 2, true, 5, 0, "体力已满"},
        {"4 of 5, 3 offered", AdBubbleType::lives, 4, 3, false, 5, 0, "体力已满"},
        {"2 of 5, 2 offered", AdBubbleType::lives, 2, 2, false, 4, 0, "体力+2"},
        {"1 of 5, 1 offered, video", AdBubbleType::lives, 1, 1, true, 3, 0, "体力+2"},
        {"coins 7, close", AdBubbleType::gold, 5, 7, false, 5, 7, "金币+7"},
        {"coins 7, video", AdBubbleType::gold, 5, 7, true, 5, 14, "金币+14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new game for each row keeps balances and logged calls from carrying over.
        BubbleWindow w;
        Game& game = w.game.GetGame();
        game.GetEngine().Store().SetInt("num_lives", c.livesBefore);
        const int coins = game.Coins().Coins();
        AdBubbleWindow& window = w.Show(c.type);
        // Set after showing, because each showing draws its own amount.
        window.reward = c.offered;

        ASSERT_TRUE(w.game.Tap(kWindow + (c.watch ? "AdBtn" : "CloseBtn")).Ok());
        EXPECT_EQ(game.Lives().Lives(), c.livesAfter);
        EXPECT_EQ(game.Coins().Coins(), coins + c.coinsGained);
        EXPECT_EQ(w.Toast(), c.toast);
        w.game.Advance(0.5);
        EXPECT_FALSE(w.Open());
        const std::string placement = std::string("video:AdBubble_") + (c.type == AdBubbleType::gold ? "gold" : "lives");
        std::vector<std::string> expected {"hideBanner", "native:AdBubble"};
        // The video request belongs between showing the native block and hiding it; closing
        // without a video must log no request.
        if (c.watch)
            expected.push_back(placement);
        expected.insert(expected.end(), {"hideNative", "showBanner"});
        EXPECT_EQ(w.calls, expected);
    }
}

TEST(AdBubbleWindow, OffersAFewLivesOrCoinsInItsTitle)
{
    BubbleWindow w;
    // Twelve showings alternate the types, giving six random draws for each range.
    for (int showing = 0; showing < 12; ++showing) {
        const AdBubbleType type = showing % 2 == 0 ? AdBubbleType::lives : AdBubbleType::gold;
        SCOPED_TRACE(showing);
        AdBubbleWindow& window = w.Show(type);
        if (type == AdBubbleType::lives) {
            EXPECT_TRUE(window.reward >= 1 && window.reward <= 3) << window.reward;
            EXPECT_EQ(w.Title(), "恭喜获得" + std::to_string(window.reward) + "体力");
        } else {
            EXPECT_TRUE(window.reward >= 5 && window.reward <= 10) << window.reward;
            EXPECT_EQ(w.Title(), "恭喜获得" + std::to_string(window.reward) + "金币");
        }
        EXPECT_TRUE(w.game.GetEngine().GetScene().Find(kWindow + "rewardImage/" + std::string(AdBubbleTypeName(type)))->ActiveSelf());
        window.WindowClose();
        w.game.Advance(0.5);
    }
}

TEST(AdBubbleWindow, NoVideoKeepsTheWindowAndASecondCloseGrantsNothing)
{
    BubbleWindow w;
    Game& game = w.game.GetGame();
    const int coins = game.Coins().Coins();
    w.videoReady = false;
    AdBubbleWindow& window = w.Show(AdBubbleType::gold);
    window.reward = 6;
    ASSERT_TRUE(w.game.Tap(kWindow + "AdBtn").Ok());
    EXPECT_TRUE(w.Open());
    EXPECT_EQ(game.Coins().Coins(), coins);

    // Closing while the window pops out counts once.
    ASSERT_TRUE(w.game.Tap(kWindow + "CloseBtn").Ok());
    // The first close is still animating here, so a second grant would show as 12 coins instead of
    // 6.
    window.Close();
    w.game.Advance(0.5);
    EXPECT_EQ(game.Coins().Coins(), coins + 6);
}

TEST(AdBubbleWindow, HiddenByTheWindowsItTakesItsNativeBlockAlong)
{
    // Hidden by the window manager rather than by its buttons (another screen taking over):
    // the native block over it goes too, never left over the level screen.
    BubbleWindow w;
    w.Show(AdBubbleType::lives);
    w.game.GetGame().Windows().HideWindow(WindowType::AdBubbleWindow);
    w.game.Advance(0.5);
    EXPECT_FALSE(w.Open());
    // Exactly one call: zero would leave the block on screen, and two would mean the hide ran
    // twice.
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "hideNative"), 1) << ::testing::PrintToString(w.calls);
}
