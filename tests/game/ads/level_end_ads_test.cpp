/*
 * Checks that finishing a level continues the game exactly once, whether an ad is shown, fails, is
 * closed early or isn't available. The first test puts a fake network under a game that hasn't
 * been started and plays the network's reports by hand through the listener it kept. The second
 * runs the simulated ad server and scripts a failure at show time. Both read currCPTime to tell
 * whether an ad was really asked for.
 */
#include "engine/scene/text.h"
#include "game/ads/ad_manager.h"
#include "game/ads/puzzle_ad_manager.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/tips_manager.h"
#include "tests/game/ads/ad_fixture.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// A game whose ads run on one fake network "A", for the level end as the result window's
/// next-level button calls it.
struct LevelEnd {
    // The fake class has to be registered before InitAd, which looks it up for the entry.
    LevelEnd()
        : game(Options())
    {
        Game& g = game.GetGame();
        g.AdAdapters().Register("FakeAdAdapter", [this] { return std::make_unique<FakeAdAdapter>(network); });
        g.AdFacade().InitAd({FullEntry("A")}, switches);
    }
    static TestGame::Options Options()
    {
        TestGame::Options options;
        // Without the normal start, the ads are begun by the constructor's own InitAd call with
        // entry "A".
        options.runStart = false;
        return options;
    }
    [[nodiscard]] std::string Toast()
    {
        TipsManager& tips = game.GetGame().Tips();
        // Gives an empty string when no toast is playing, which is what rows without a toast
        // expect.
        return tips.Playing() ? tips.RootNode()->FindInDescendants("Tips")->GetWidget<Text>()->GetText() : "";
    }

    // Declared before game and so destroyed after it, since the adapters the game owns write to
    // this network.
    FakeNetwork network;
    AdSwitches switches;
    TestGame game;
};

} // namespace

TEST(LevelEndAds, TheGameGoesOnExactlyOnceWhateverTheAdDoes)
{
    struct Case {
        const char* what;
        bool rewardVideo; // the balance has reached the threshold and the draw chose a video
        bool ready;
        std::vector<std::string> ends; // what the network reports after the show
        const char* toast;
    };
    const Case cases[] = {
        {"interstitial closed", false, true, {"close"}, ""},
        {"interstitial failed to play", false, true, {"error"}, ""},
        {"interstitial dismissed, then closed", false, true, {"dismiss", "close"}, ""},
        {"no interstitial ready", false, false, {}, ""},
        {"video watched to the end", true, true, {"close"}, ""},
        {"video closed early", true, true, {"dismiss"}, ""},
        {"video failed to play", true, true, {"error", "dismiss"}, ""},
        {"no video ready", true, false, {}, "视频还没准备好，请稍后再试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelEnd level;
        Game& g = level.game.GetGame();
        GameplayConstants& constants = g.Constants();
        // Balance and probability are both pushed to an extreme, so the choice between video and
        // interstitial doesn't hang on a random draw.
        g.CashBalance() = [&c] { return std::int64_t {c.rewardVideo ? 12000 : 0}; };
        constants.probabilityInterval = c.rewardVideo ? 0.0F : 1.0F;
        // With an interval of 1 the first level end is already due for an ad. A shown ad leaves
        // currCPTime at 0; a missing one leaves it at 1, still due.
        constants.cpLevelInterval = 1;
        level.network.rewardReady["A"] = level.network.interstitialReady["A"] = c.ready;
        int wentOn = 0;

        g.Ads().LevelEnd([&] { ++wentOn; });

        const std::string show = c.rewardVideo ? "A:showReward:OverLevel" : "A:showInterstitial:OverLevel";
        EXPECT_EQ(level.network.Count(show), c.ready ? 1 : 0);
        EXPECT_EQ(wentOn, c.ready ? 0 : 1) << "a shown ad holds the game until it is over";
        EXPECT_EQ(constants.currCPTime, c.ready ? 0 : 1) << "a level end without an ad tries again next time";
        if (c.ready) {
            ASSERT_TRUE(level.network.lastShowListener);
            AdShowListener& listener = *level.network.lastShowListener;
            // Some rows send two reports for one show, such as "dismiss" then "close"; the second
            // must not continue the game again.
            for (const std::string& end : c.ends) {
                if (end == "close")
                    listener.onClose("unit");
                else if (end == "dismiss")
                    listener.onDissmiss("unit");
                else
                    listener.onError("unit", "no fill");
            }
        }
        // Rows with an ad go from 0 to 1 through the reports; rows without one were at 1 already
        // and must stay there.
        EXPECT_EQ(wentOn, 1);
        EXPECT_EQ(level.Toast(), c.toast);
    }
}

TEST(LevelEndAds, AnInterstitialThatFailsToShowOnTheNetworkStillLetsTheGameGoOn)
{
    Settings settings = TestGame::ShippedSettings("http://127.0.0.1:1");
    // The placement ID is read from the same settings, so they must be loaded first. Only the show
    // is scripted to fail, so loading still succeeds.
    settings.Set("adScript." + settings.Get("interstitialPlacementId"), "show=fail");
    TestGame::Options options;
    options.settings = std::move(settings);
    options.adServer = true;
    TestGame game(std::move(options));
    Game& g = game.GetGame();
    ASSERT_TRUE(g.AdFacade().Started()) << "the shipped config starts the simulated network";
    // Waits at most 300 steps of 0.1 s, 30 simulated seconds, and stops once an interstitial is
    // ready.
    for (int step = 0; step < 300 && !g.AdFacade().canShowInterstitialAd(); ++step)
        game.Advance(0.1);
    ASSERT_TRUE(g.AdFacade().canShowInterstitialAd()) << "an interstitial loads";
    g.Constants().cpLevelInterval = 1;
    int wentOn = 0;

    g.Ads().LevelEnd([&] { ++wentOn; });
    game.Advance(0.5);

    // Tells this path from the one with no ad, which also continues the game once but leaves
    // currCPTime at 1.
    EXPECT_EQ(g.Constants().currCPTime, 0) << "the ad was asked for";
    EXPECT_EQ(wentOn, 1);
}
