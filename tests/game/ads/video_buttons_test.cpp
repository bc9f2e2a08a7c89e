/*
 * Runs the video button of the lives window and the hint props window through one table-driven
 * test on a complete test game. Each case builds a fresh game, stores known starting amounts and
 * taps the button twice, once before ads are started and once after. The refused tap has to come
 * first, because it leaves the window open for the tap that grants. The amounts are read through
 * the case's own function, so both windows share the same steps.
 */
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/ads/ad_manager.h"
#include "game/ads/puzzle_ad_manager.h"
#include "game/features/buy_props_window.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/lives_system.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "tests/game/ads/ad_fixture.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Gives an empty string when no tip is playing, so comparing with the expected text also fails
// when nothing was shown.
std::string Toast(TestGame& game)
{
    TipsManager& tips = game.GetGame().Tips();
    return tips.Playing() ? tips.RootNode()->FindInDescendants("Tips")->GetWidget<Text>()->GetText() : "";
}

} // namespace

TEST(VideoButtons, TheShopWindowsAskThePolicyForTheirVideo)
{
    struct Case {
        const char* what;
        WindowType window;
        const char* button;
        std::function<int(Game&)> held; // what the video grants
        // The total after the grant, not the gain: hint props start at 1, so that case expects 1
        // plus kPropsPerPurchase.
        int grantedTo;
    };
    const Case cases[] = {
        {"lives", WindowType::BuyLivesWindow, "Windows/BuyLivesWindow/WindowContent/ADRecover",
            [](Game& g) { return g.Lives().Lives(); }, 5},
        {"hint props", WindowType::BuyPropsWindow, "Windows/BuyPropsWindow/WindowContent/adBuyBtn",
            [](Game& g) { return g.GetEngine().Store().GetInt(g.Constants().TipsKey); }, 1 + BuyPropsWindow::kPropsPerPurchase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestGame::Options options;
        options.runStart = false;
        TestGame game(options);
        Game& g = game.GetGame();
        KeyValueStore& store = g.GetEngine().Store();
        store.SetInt("num_lives", 2);
        store.SetInt(g.Constants().TipsKey, 1);
        const auto show = [&] {
            g.Windows().ShowWindow(c.window);
            // The extra 0.1 s takes the clock past the scale-in before the button is tapped.
            game.Advance(UIManager::kScaleInSeconds + 0.1);
        };

        // Before the ads start nothing is ready: the policy says so, and nothing is granted.
        show();
        const int before = c.held(g);
        ASSERT_TRUE(game.Tap(c.button).Ok());
        EXPECT_EQ(Toast(game), "视频还没准备好，请稍后再试");
        EXPECT_EQ(c.held(g), before);
        EXPECT_TRUE(g.Windows().IsShown(c.window));
        EXPECT_EQ(g.AdPolicy().FailedShowCount(), 1);

        // A network whose videos are always watched to the end grants at once.
        AdConfig debug;
        debug.adID = "debug";
        debug.enableReward = true;
        AdSwitches switches;
        g.AdFacade().InitAd({debug}, switches);
        game.Advance(1.5);
        // The refused tap left the window up, so the same button is tapped without showing the
        // window again.
        ASSERT_TRUE(game.Tap(c.button).Ok());
        EXPECT_EQ(c.held(g), c.grantedTo);
        // The amount is checked before time moves, so it must change within the tap; the window
        // gets half a second to close.
        game.Advance(0.5);
        EXPECT_FALSE(g.Windows().IsShown(c.window));
        EXPECT_EQ(g.AdPolicy().RewardsGranted(), 1);
    }
}
