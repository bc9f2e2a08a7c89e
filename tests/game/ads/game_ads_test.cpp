#include "engine/core/log.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/platform/mediation_sdk.h"
#include "engine/storage/key_value_store.h"
#include "game/ads/ad_listeners.h"
#include "game/ads/ad_bubble_window.h"
#include "game/ads/ad_manager.h"
#include "game/ads/puzzle_ad_manager.h"
#include "game/features/level_ads.h"
#include "game/root/keyboard_actions.h"
#include "game/shell/ui_manager.h"
#include "tests/support/game/test_game.h"
#include "tests/support/reserved_port.h"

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

/// The account and placements the simulated network serves the shipped ad entry with.
Settings AdAccount()
{
    Settings settings;
    for (const auto& [key, value] : {std::pair {"adAppID", "app"}, {"adAppKey", "key"}, {"rewardPlacementId", "r"},
             {"interstitialPlacementId", "i"}, {"bannerPlacementId", "b"}, {"nativePlacementId", "n"},
             {"splashPlacementId", "s"}})
        settings.Set(key, value);
    return settings;
}

int Lines(const LogCapture& log, std::string_view text)
{
    int count = 0;
    for (const auto& line : log.Lines())
        count += line.message.find(text) != std::string::npos ? 1 : 0;
    return count;
}

TEST(GameAds, TheNetworkServesTheShippedEntryOverTheWholeGame)
{
    TempDir data;
    LogCapture log;
    TestGame::Options options;
    options.dataDir = data.Path();
    options.settings = AdAccount();
    options.adServer = true;
    options.recordAnalytics = true;
    TestGame game(std::move(options));
    Game& shell = game.GetGame();
    const MediationSdk& network = shell.Mediation();
    ASSERT_TRUE(network.Started());

    // The splash the config asks for at the start, over everything, closed by its button.
    ASSERT_TRUE(network.Showing());
    EXPECT_EQ(network.Showing()->kind, MediationSdk::Kind::Splash);
    game.Advance(0.1);
    EXPECT_FALSE(game.Tap("Panels/MainScene/HomePanel/startFillGame").Ok());
    ASSERT_TRUE(game.Tap("Ads/AdPanel/AdClose").Ok());
    game.Advance(0.1);
    EXPECT_FALSE(network.Showing());
    EXPECT_EQ(Lines(log, "Uparpu showSplash splashID:s"), 1);

    // The banner at the bottom, away while the login overlay is up.
    game.Advance(2);
    ASSERT_NE(game.GetEngine().GetScene().Find("Ads/AdBanner"), nullptr);
    shell.Windows().ShowWindow(WindowType::LoadWindow);
    game.Advance(0.1);
    EXPECT_FALSE(network.BannerShown());
    EXPECT_EQ(game.GetEngine().GetScene().Find("Ads/AdBanner"), nullptr);
    shell.Windows().HideWindow(WindowType::LoadWindow);
    game.Advance(0.1);
    EXPECT_TRUE(network.BannerShown());

    // A rewarded video watched to the end and closed with its button pays out once.
    AdManager& ads = shell.AdFacade();
    ASSERT_TRUE(ads.isRewardReady());
    int rewards = 0;
    auto listener = std::make_shared<AdShowListener>();
    listener->onCloseListener = [&rewards](std::string_view) { ++rewards; };
    ads.ShowRewardBasedVideoWithKey(listener, "BuyLive");
    game.Advance(1);
    EXPECT_FALSE(game.Tap("Ads/AdPanel/AdClose").Ok()); // no close button while the countdown runs
    // A tap on the ad itself is a click, reported to the ad-attribution SDK.
    ASSERT_TRUE(game.Tap("Ads/AdPanel/AdAction").Ok());
    game.Advance(0.1);
    EXPECT_EQ(game.RecordedAnalytics()->CallsOf(AnalyticsSdkKind::AdAttribution, "setAdClick").size(), 1u);
    game.Advance(15);
    ASSERT_TRUE(game.Tap("Ads/AdPanel/AdClose").Ok());
    game.Advance(0.1);
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(game.GetEngine().GetScene().Find("Ads/AdPanel"), nullptr);

    // Coming back from the background brings a splash, each time.
    for (int i = 0; i < 2; ++i) {
        game.GetEngine().NotifyFocus(false);
        game.GetEngine().NotifyFocus(true);
        game.Advance(0.1);
        ASSERT_TRUE(network.Showing());
        EXPECT_EQ(network.Showing()->kind, MediationSdk::Kind::Splash);
        game.Advance(6); // it goes by itself
        EXPECT_FALSE(network.Showing());
    }
    EXPECT_EQ(Lines(log, "Uparpu showSplash splashID:s"), 3);
}

TEST(GameAds, TheBackKeyDoesOnlyWhatTheAdOnScreenAllows)
{
    TestGame::Options options;
    options.settings = AdAccount();
    options.adServer = true;
    TestGame game(std::move(options));
    Game& shell = game.GetGame();
    const MediationSdk& network = shell.Mediation();
    ASSERT_TRUE(network.Showing()); // the launch splash: skipped
    EXPECT_TRUE(GoBack(shell));
    EXPECT_FALSE(network.Showing());

    game.Advance(2);
    ASSERT_TRUE(shell.AdFacade().isRewardReady());
    int rewards = 0;
    int dismissals = 0;
    auto listener = std::make_shared<AdShowListener>();
    listener->onCloseListener = [&rewards](std::string_view) { ++rewards; };
    listener->onDissmissListener = [&dismissals](std::string_view) { ++dismissals; };
    shell.AdFacade().ShowRewardBasedVideoWithKey(listener, "BuyLive");
    shell.Windows().ShowWindow(WindowType::BuyLivesWindow);
    game.Advance(1);
    // While the video runs the key is the ad's: the window under it stays, the video too.
    EXPECT_TRUE(GoBack(shell));
    EXPECT_TRUE(network.Showing());
    EXPECT_TRUE(shell.Windows().IsShown(WindowType::BuyLivesWindow));
    game.Advance(15);
    EXPECT_TRUE(GoBack(shell)); // closes the finished video, rewarded
    game.Advance(0.1);
    EXPECT_FALSE(network.Showing());
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(shell.Windows().IsShown(WindowType::BuyLivesWindow));
}

TEST(GameAds, PlacementsAreScriptedThroughTheSettings)
{
    TestGame::Options options;
    options.settings = AdAccount();
    options.adServer = true;
    options.settings.Set("adScript.r", "load=fail:2001:no fill");
    LogCapture log;
    TestGame game(std::move(options));
    game.Advance(5);
    EXPECT_FALSE(game.GetGame().AdFacade().isRewardReady());
    EXPECT_TRUE(log.Contains(LogLevel::Info, "UparpuRewardCallback onRewardedVideoAdLoadFail 2001 no fill"));
    // The other placements serve as usual.
    EXPECT_TRUE(game.GetGame().AdFacade().canShowInterstitialAd());
}

TEST(GameAds, TheNextLaunchShowsTheSavedSplashBeforeAnyConfig)
{
    TempDir data;
    {
        TestGame::Options options;
        options.dataDir = data.Path();
        options.settings = AdAccount();
        options.adServer = true;
        TestGame first(std::move(options));
    }
    LogCapture log;
    TestGame::Options options;
    options.dataDir = data.Path();
    options.settings = AdAccount();
    options.adServer = true;
    TestGame again(std::move(options));
    // Once early, from the saved entry, and once more when the config starts the ads (the
    // network keeps the one on screen).
    EXPECT_EQ(Lines(log, "Uparpu showSplash splashID:s"), 2);
    EXPECT_TRUE(again.GetGame().Mediation().Showing());
}

TEST(GameAds, TheBubbleWindowsNativeAdFillsItsPlaceOnEveryOpening)
{
    TestGame::Options options;
    options.settings = AdAccount();
    options.adServer = true;
    TestGame game(std::move(options));
    Game& shell = game.GetGame();
    const MediationSdk& network = shell.Mediation();
    game.Advance(0.1);
    ASSERT_TRUE(game.Tap("Ads/AdPanel/AdClose").Ok()); // the launch splash
    game.Advance(0.1);
    AdBubbleWindowData offer;
    offer.type = AdBubbleType::gold;
    const std::string place = "Windows/AdBubbleWindow/WindowContent/native";

    // Closed while it pops in: no native block is asked for.
    shell.Windows().ShowWindow(WindowType::AdBubbleWindow, &offer);
    game.Advance(UIManager::kScaleInSeconds / 2);
    shell.Windows().HideWindow(WindowType::AdBubbleWindow);
    game.Advance(UIManager::kScaleOutSeconds + 0.1);
    EXPECT_FALSE(network.NativeShown());

    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        shell.Windows().ShowWindow(WindowType::AdBubbleWindow, &offer);
        game.Advance(UIManager::kScaleInSeconds + 0.1);
        ASSERT_TRUE(network.NativeShown());
        // The screen is the canvas here, one pixel a unit: the block covers its place exactly.
        const Rect area = game.GetEngine().GetScene().Find(place)->WorldRect();
        EXPECT_EQ(network.NativeShown()->rect,
            (ScreenRect {static_cast<int>(area.x), static_cast<int>(area.y), 780, 230}));
        EXPECT_NE(game.GetEngine().GetScene().Find("Ads/AdNative"), nullptr);
        ASSERT_TRUE(game.Tap("Windows/AdBubbleWindow/WindowContent/CloseBtn").Ok());
        game.Advance(UIManager::kScaleOutSeconds + 0.1);
        EXPECT_FALSE(network.NativeShown());
    }
}

} // namespace

TEST(GameAds, WithTheServerUnreachableEveryAdLoadFailsWithItsCodeAndNothingIsShown)
{
    ReservedPort nowhere;
    LogCapture log;
    TestGame::Options options;
    options.settings = TestGame::ShippedSettings(nowhere.Url());
    const Settings& settings = options.settings;
    const std::string banner = settings.Get("bannerPlacementId");
    TestGame game(std::move(options));
    Game& shell = game.GetGame();
    const MediationSdk& network = shell.Mediation();
    ASSERT_TRUE(network.Started()) << "the shipped config starts the network";
    shell.Constants().cpLevelInterval = 1;

    bool anyShown = false;
    int wentOn = 0;
    for (int second = 0; second < 60; ++second) {
        game.Advance(1);
        if (second % 10 == 5) {
            // What the policy does with a network that has nothing: a toast, the level goes on.
            bool granted = false;
            EXPECT_FALSE(shell.AdPolicy().ShowRewardVideo("BuyLive", [&granted] { granted = true; }));
            EXPECT_FALSE(granted);
            shell.Ads().LevelEnd([&wentOn] { ++wentOn; });
            shell.AdFacade().showBannerAd();
        }
        anyShown = anyShown || network.Showing() || network.BannerShown() || network.NativeShown();
        anyShown = anyShown || game.GetEngine().GetScene().Find("Ads")->Children().size() > 0;
    }
    EXPECT_FALSE(anyShown);
    EXPECT_EQ(wentOn, 6);
    // Each format asked again as the policy does, and each answer was the network's failure.
    EXPECT_GT(Lines(log, "onRewardedVideoAdLoadFail 2001 network error"), 1);
    EXPECT_GT(Lines(log, "onInterstitialAdLoadFail 2001 network error"), 1);
    EXPECT_GT(Lines(log, "onAdLoadFail unitID:" + banner + " 2001 network error"), 1);
    EXPECT_EQ(Lines(log, "trackEvent:Uparpu_"), 0) << "no impression was reported";
}
