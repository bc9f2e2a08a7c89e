/*
 * Checks the one path from a game event to the analytics SDK: the tracker looks the event up in
 * the configured mapping, unpacks the ad information, adds the app's own fields and hands the
 * result to a recording SDK as a single "track" call.
 */
#include "game/tracking/thinking_data_tracker.h"

#include "engine/core/clock.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/platform/platform_bridge.h"
#include "engine/storage/key_value_store.h"
#include "game/config/app_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(ThinkingDataTracker, SendsAMappedEventUnderItsNameWithTheAdRevenueInCents)
{
    RecordingAnalyticsSdk sdk;
    RecordingPlatformBridge bridge;
    const auto store = KeyValueStore::InMemory();
    // Stored before init and before the tracker is built, since both are handed the store; its
    // appId comes back as topon_appid in the event.
    store->SetString("ADManagerConfig", R"({"appId":"a123"})");
    ManualWallClock clock;
    AppConfig appConfig;
    appConfig.thinkingdataAppcode = "code-7";
    // The game's event name followed by the name it is sent under.
    appConfig.thinkingdatEvent = {"AdShow_Reward", "ad_show"};
    appConfig.init(*store);
    ThinkingDataTracker tracker({sdk, appConfig, bridge, *store, clock, "com.songquiz.game"});

    // The ad information travels as one JSON string under a single key; its fields end up at the
    // top level of the event.
    const DataTracker::Parameters atad {{std::string(ThinkingDataTracker::AtadInfoKey),
        R"({"network_firm_id":8,"adsource_index":2,"adsource_price":1.5,"adsource_isheaderbidding":1,"id":"imp-1",
            "publisher_revenue":0.375,"currency":"CNY","precision":"exact","network_placement_id":"p-9"})"}};
    tracker.trackEvent("AdShow_Reward", "", nullptr, &atad);
    tracker.trackEvent("AdShow_Banner", "", nullptr, &atad); // not mapped: not sent
    const auto tracked = sdk.CallsOf(AnalyticsSdkKind::EventAnalytics, "track");
    ASSERT_EQ(tracked.size(), 1u);
    ASSERT_EQ(tracked[0].arguments.size(), 2u);
    EXPECT_EQ(tracked[0].arguments[0], "ad_show");
    // Parsed before comparing, so key order and spacing do not matter. Only publisher_revenue is
    // scaled, 0.375 * 100 = 37.5, while adsource_price stays 1.5.
    EXPECT_EQ(nlohmann::json::parse(tracked[0].arguments[1]),
        nlohmann::json::parse(R"({"network_firm_id":8,"adsource_index":2,"adsource_price":1.5,
            "adsource_isheaderbidding":1,"id":"imp-1","publisher_revenue":37.5,"currency":"CNY","precision":"exact",
            "network_placement_id":"p-9","packagename":"com.songquiz.game","appcode":"code-7","topon_appid":"a123",
            "first_active_time":"2026/01/01 00:00:00"})"));
}
