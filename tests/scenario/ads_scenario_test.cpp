// Thirty levels of the bot against the reference server, with the ads served by the simulated
// network: the level-end interstitials come at the configured interval, a reward follows only a
// video watched to its close button, and every ad event the game tracks is stored by the
// server's event endpoint.

#include "game/bot/autoplay.h"
#include "engine/core/log.h"
#include "game/config/game_config_manager.h"
#include "game/root/game.h"
#include "game/tracking/http_report.h"
#include "server/reference_server.h"
#include "server/report_routes.h"
#include "server/server_database.h"
#include "tests/server/standard_server.h"
#include "tests/support/game/test_game.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
