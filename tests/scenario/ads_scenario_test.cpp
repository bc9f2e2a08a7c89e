// Thirty levels of the bot against the reference server, with the ads served by the simulated
// network: the level-end interstitials come at the configured interval, a reward follows only a
// video watched to its close button, and every ad event the game tracks is stored by the
// server's event endpoint. Then a run against an ad server that fills half of what it is asked:
// the no-fills reach the game as failed loads and the levels go on.

#include "game/bot/autoplay.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/core/log.h"
#include "game/config/game_config_manager.h"
#include "game/root/game.h"
#include "game/tracking/http_report.h"
#include "server/ad_routes.h"
#include "server/reference_server.h"
#include "server/report_routes.h"
#include "server/server_database.h"
#include "tests/server/standard_server.h"
#include "tests/support/game/test_game.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kTrackedPrefix = "+++++++++++++++++++++trackEvent:";

/// Events the ads send: readiness checks, show requests and what the network reports.
bool IsAdEvent(std::string_view name)
{
    static const std::set<std::string, std::less<>> named {"CanShowReward", "CanShowInterstitial",
        "Interstitial_RequestShow", "RewardVideo_ReqeustShow", "RewardBusyTimeout", "InterstitialBusyTimeout",
        "RewardError", "InterstitialError"};
    return named.contains(name) || name.starts_with("Uparpu_");
}

/// Ad events the game tracked, by name, from its log.
std::map<std::string, int> TrackedAdEvents(const LogCapture& log)
{
    std::map<std::string, int> tracked;
    for (const auto& line : log.Lines()) {
        if (!line.message.starts_with(kTrackedPrefix))
            continue;
        const std::string rest = line.message.substr(kTrackedPrefix.size());
        const std::string name = rest.substr(0, rest.find(", jsonParams:"));
        if (IsAdEvent(name))
            ++tracked[name];
    }
    return tracked;
}

/// Ad events the server's event endpoint stored, by name.
std::map<std::string, int> StoredAdEvents(ReferenceServer& server)
{
    std::map<std::string, int> stored;
    Result<std::vector<ServerDatabase::Row>> rows
        = server.Database().Query("SELECT body FROM reports WHERE path = ?1 ORDER BY id", {std::string("/event")});
    EXPECT_TRUE(rows.Ok());
    if (!rows)
        return stored;
    for (const ServerDatabase::Row& row : *rows) {
        const std::string text = ReportRoutes::Unframe(std::get<std::string>(row[0])).text;
        const std::string name = nlohmann::json::parse(text).at("eventName").get<std::string>();
        if (IsAdEvent(name))
            ++stored[name];
    }
    return stored;
}

} // namespace

TEST(AdsScenario, ThirtyLevelsShowInterstitialsAtTheIntervalRewardOnlyFullViewsAndReportEveryAdEvent)
{
    const std::unique_ptr<ReferenceServer> started = StartStandardServer(SourceDir() / "server" / "data" / "GameConfig.json");
    ASSERT_NE(started, nullptr);
    ReferenceServer& server = *started;

    Settings settings = TestGame::ShippedSettings(server.Origin());
    // A network whose early closes still count as rewarded would blur what is checked here.
    settings.Set("adScript." + settings.Get("rewardPlacementId"), "firm=2");
    TestGame::Options options;
    options.runStart = false;
    options.settings = std::move(settings);
    LogCapture log;
    TestGame game(std::move(options));

    Result<AutoplaySummary> summary = Autoplay(game.Host(), game.GetGame(), 30, 7, true);
    ASSERT_TRUE(summary.Ok()) << summary.GetError().message;
    EXPECT_EQ(summary->levels_played, 30);

    // With no cash the level-end rule waits its longer interval between interstitials.
    const IdiomConfig record = game.GetGame().Config().Loader().GetConfig();
    const int interval = record.cpThresholdLevelIntervalMax;
    ASSERT_GT(interval, 1);
    std::vector<int> expected;
    for (int level = interval; level <= summary->levels_passed; level += interval)
        expected.push_back(level);
    EXPECT_EQ(summary->level_end_ads, expected) << "ads after the result windows of these passed levels";

    // Rewards only for videos watched to the close button; some were left early.
    EXPECT_GT(summary->rewarded_full_views, 0);
    EXPECT_GT(summary->early_closes, 0);
    EXPECT_EQ(summary->rewards_granted, summary->rewarded_full_views);

    HttpReport& events = game.GetGame().EventReports();
    ASSERT_TRUE(game.Host().RunUntil([&] { return events.InFlight() == 0; }, kRealWaitSeconds));
    EXPECT_EQ(events.Dropped(), 0);
    const std::map<std::string, int> tracked = TrackedAdEvents(log);
    EXPECT_EQ(StoredAdEvents(server), tracked);
    const auto count = [&tracked](const std::string& name) {
        const auto found = tracked.find(name);
        return found == tracked.end() ? 0 : found->second;
    };
    EXPECT_EQ(count("Interstitial_RequestShow"), static_cast<int>(expected.size()));
    EXPECT_EQ(count("Uparpu_Interstitial_Show"), static_cast<int>(expected.size()));
    EXPECT_GT(count("Uparpu_RewardedVideo_Show"), summary->rewarded_full_views) << "a video was left early, for nothing";
    EXPECT_GT(count("CanShowInterstitial"), 0);
}

namespace {

/// The shipped document with every placement served by its first network alone, at `fillRate`.
std::filesystem::path AtFillRate(const TempDir& folder, double fillRate)
{
    std::ifstream in(SourceDir() / "server" / "data" / "GameConfig.json");
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(in);
    for (auto& [id, placement] : document.at(std::string(AdRoutes::kConfigSection)).at("placements").items()) {
        nlohmann::ordered_json first = placement.at("networks").at(0);
        first["fillRate"] = fillRate;
        placement["networks"] = nlohmann::ordered_json::array({first});
    }
    const std::filesystem::path file = folder / "GameConfig.json";
    std::ofstream(file) << document.dump();
    return file;
}

int LinesWith(const LogCapture& log, std::string_view text)
{
    int count = 0;
    for (const auto& line : log.Lines())
        count += line.message.find(text) != std::string::npos ? 1 : 0;
    return count;
}

} // namespace

TEST(AdsScenario, AtHalfFillAboutHalfTheAdsAskedForComeAndEveryFailureIsHandledAsTheLevelsGoOn)
{
    TempDir folder;
    const std::filesystem::path document = AtFillRate(folder, 0.5);
    const std::unique_ptr<ReferenceServer> started = StartStandardServer(document);
    ASSERT_NE(started, nullptr);
    std::ifstream in(document);
    const Result<AdRoutes::Options> network = AdRoutes::ReadConfig(nlohmann::ordered_json::parse(in));
    ASSERT_TRUE(network.Ok());
    ReferenceServer& server = *started;
    Settings settings = TestGame::ShippedSettings(server.Origin());
    const std::string reward = settings.Get("rewardPlacementId");
    const std::string interstitial = settings.Get("interstitialPlacementId");
    const std::string banner = settings.Get("bannerPlacementId");
    // Early closes of the first reward network count as rewarded; not what is checked here.
    settings.Set("adScript." + reward, "firm=2");
    const double revenueFactor = std::stod(settings.Get("adRevenueFactor"));
    TestGame::Options options;
    options.runStart = false;
    options.recordAnalytics = true;
    options.settings = std::move(settings);
    LogCapture log;
    TestGame game(std::move(options));

    constexpr int kLevels = 20;
    Result<AutoplaySummary> summary = Autoplay(game.Host(), game.GetGame(), kLevels, 5, true);
    ASSERT_TRUE(summary.Ok()) << summary.GetError().message;
    EXPECT_EQ(summary->levels_played, kLevels) << "the levels went on whatever the ads did";
    ASSERT_TRUE(game.AwaitAds());
    game.Advance(2); // loads answered are reported once their least time is over
    ASSERT_TRUE(game.AwaitAds());

    // Half of what the network was asked for it gave: within four standard deviations.
    std::int64_t asked = 0;
    std::int64_t filled = 0;
    for (const std::string& placement : {reward, interstitial, banner}) {
        const AdRoutes::Counts counts = AdRoutes::CountsOf(server.Database(), placement);
        asked += counts.asked;
        filled += counts.filled;
    }
    RecordProperty("ads_asked", std::to_string(asked));
    RecordProperty("ads_filled", std::to_string(filled));
    ASSERT_GE(asked, 20) << "the run asked for too few ads to tell";
    EXPECT_NEAR(static_cast<double>(filled), asked / 2.0, 4 * std::sqrt(asked / 4.0)) << filled << " of " << asked;

    // Every no-fill reached the adapter as a failed load with its code, and every ad shown was
    // one the network gave (a load answered at the very end may not be reported yet).
    const auto noFills = [&server](const std::string& placement) {
        const AdRoutes::Counts counts = AdRoutes::CountsOf(server.Database(), placement);
        return static_cast<int>(counts.asked - counts.filled);
    };
    const std::string code = std::to_string(AdRoutes::kNoFillCode);
    EXPECT_NEAR(LinesWith(log, "onRewardedVideoAdLoadFail " + code), noFills(reward), 1);
    EXPECT_NEAR(LinesWith(log, "onInterstitialAdLoadFail " + code), noFills(interstitial), 1);
    EXPECT_NEAR(LinesWith(log, "onAdLoadFail unitID:" + banner + " " + code), noFills(banner), 1);
    const auto shown = [&log](std::string_view event) {
        return LinesWith(log, std::string(kTrackedPrefix) + std::string(event) + ",");
    };
    EXPECT_LE(shown("Uparpu_RewardedVideo_Show"), AdRoutes::CountsOf(server.Database(), reward).filled);
    EXPECT_LE(shown("Uparpu_Interstitial_Show"), AdRoutes::CountsOf(server.Database(), interstitial).filled);
    EXPECT_GT(shown("Uparpu_Interstitial_Show") + shown("Uparpu_RewardedVideo_Show"), 0);
    RecordProperty("full_screen_ads_shown",
        std::to_string(shown("Uparpu_Interstitial_Show") + shown("Uparpu_RewardedVideo_Show")));
    RecordProperty("level_end_ads", std::to_string(summary->level_end_ads.size()));
    // Each impression earned what the server pays for its placement, as the game reports it.
    const auto payments = game.RecordedAnalytics()->CallsOf(AnalyticsSdkKind::AdAttribution, "setPayment");
    EXPECT_EQ(static_cast<int>(payments.size()), shown("Uparpu_Interstitial_Show") + shown("Uparpu_RewardedVideo_Show"));
    for (const auto& payment : payments) {
        ASSERT_EQ(payment.arguments.size(), 4u);
        const std::string& placement = payment.arguments[1] == "RewardedVideo" ? reward : interstitial;
        const double ecpm = network->placements.at(placement).waterfall.front().ecpm;
        EXPECT_NEAR(std::stod(payment.arguments[3]), ecpm / 1000 * revenueFactor, 1e-9) << payment.arguments[1];
    }
    // Level ends that found no interstitial went on at once, and some found one.
    EXPECT_FALSE(summary->level_end_ads.empty());
    EXPECT_LT(static_cast<int>(summary->level_end_ads.size()), summary->levels_passed);
    EXPECT_EQ(summary->rewards_granted, summary->rewarded_full_views);
}
