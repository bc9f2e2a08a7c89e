#include "engine/core/log.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/runtime/engine.h"
#include "game/config/game_config_helper.h"
#include "game/shell/main.h"
#include "game/tracking/data_tracking_manager.h"
#include "tests/game/tracking/tracking_fixture.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Sdk = AnalyticsSdkKind;

std::vector<std::string> EventNames(const RecordingAnalyticsSdk& sdk)
{
    std::vector<std::string> names;
    for (const auto& call : sdk.CallsOf(Sdk::UsageAnalytics, "onEvent"))
        names.push_back(call.arguments.at(0));
    return names;
}

TEST(GameTracking, TheGameStartsTheTrackersAndSendsItsEventsThroughThem)
{
    TestGame::Options options;
    options.recordAnalytics = true;
    options.settings.Set("screenWidth", "720");
    options.settings.Set("screenHeight", "1280");
    LogCapture log;
    TestGame game(std::move(options));
    RecordingAnalyticsSdk& sdk = *game.RecordedAnalytics();

    // Started with the config step: the usage-analytics SDK, then "EnterGame" with the screen.
    ASSERT_FALSE(sdk.CallsOf(Sdk::UsageAnalytics, "init").empty());
    const auto events = sdk.CallsOf(Sdk::UsageAnalytics, "onEvent");
    ASSERT_FALSE(events.empty());
    // Before any config chose the user's label.
    EXPECT_EQ(events[0].arguments,
        (std::vector<std::string> {"EnterGame", "", R"({"ScreenWidth": "720","ScreenHeight": "1280"})"}));

    // The entry component's level advance goes out as "Level" with the level just passed.
    const int level = game.GetGame().GetMain().reallevelId;
    game.GetGame().GetMain().NextLevel();
    const auto afterLevel = sdk.CallsOf(Sdk::UsageAnalytics, "onEvent");
    EXPECT_EQ(afterLevel.back().arguments.at(0), "Level");
    EXPECT_EQ(afterLevel.back().arguments.at(2), fmt::format(R"({{"levelId": "{}"}})", level));

    // Focus changes are base events of the own tracker, which sends once a remote config
    // allows it (none loads here: the shipped copy is not one).
    log.Clear();
    game.GetEngine().NotifyFocus(false);
    EXPECT_FALSE(log.Contains(LogLevel::Info, "Zelvo DataTracker"));
    PublishedSwitches published;
    published.Publish(RemoteSwitches {});
    game.GetEngine().NotifyFocus(false);
    game.GetEngine().NotifyFocus(true);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "####Zelvo DataTracker: eventId:Base_Backstage"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "####Zelvo DataTracker: eventId:Base_Reception"));
    const std::vector<std::string> names = EventNames(sdk);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Base_Reception"), 0) << "base events bypass the fan-out";
}

} // namespace
