#include "engine/storage/key_value_store.h"
#include "game/ads/ad_manager.h"
#include "game/shell/ui_manager.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

namespace {

TEST(GameAds, TheAppliedConfigStartsTheFacadeAndTheNextLaunchFindsItsFirstEntry)
{
    TempDir data;
    {
        TestGame::Options options;
        options.dataDir = data.Path();
        TestGame game(std::move(options));
        AdManager& ads = game.GetGame().AdFacade();
        ASSERT_TRUE(ads.Started());
        const auto saved = ads.LoadSavedAdConfig();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->adID, "uparpu");
        EXPECT_TRUE(saved->enableSplash);

        // The login overlay takes the banner away while it is up.
        ASSERT_TRUE(ads.NeedShowBanner());
        game.GetGame().Windows().ShowWindow(WindowType::LoadWindow);
        game.Advance(0.1);
        EXPECT_FALSE(ads.NeedShowBanner());
        game.GetGame().Windows().HideWindow(WindowType::LoadWindow);
        game.Advance(0.1);
        EXPECT_TRUE(ads.NeedShowBanner());
    }

    // The next launch asks for the early splash before any config has loaded.
    TestGame::Options options;
    options.dataDir = data.Path();
    options.runStart = false;
    TestGame again(std::move(options));
    AdManager& ads = again.GetGame().AdFacade();
    std::vector<std::string> early;
    ads.SetPreSplashAction([&early](std::string_view splashID) { early.emplace_back(splashID); });
    again.GetGame().Start();
    again.EnterMainScene();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early.front(), ads.LoadSavedAdConfig()->splashID);
}

} // namespace
