/*
 * Checks how DataTrackingManager spreads one event over its registered trackers and the platform
 * analytics SDKs, how it starts those SDKs from an AppConfig, and how it turns JSON from the phone
 * side into events. ManagerFixture supplies a recording SDK, an in-memory store and a fixed screen
 * size, while ListTracker writes what it receives into a string list owned by the test. The
 * expectations compare that list, the recorded SDK calls and the captured log. Init itself sends
 * an event, so a test that wants only its own calls clears the recordings afterwards.
 */
#include "game/tracking/data_tracking_manager.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/storage/key_value_store.h"
#include "game/config/app_config.h"
#include "game/tracking/http_report.h"
#include "game/tracking/zelvo_data_tracker.h"
#include "tests/game/tracking/tracking_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Sdk = AnalyticsSdkKind;
using Parameters = DataTracker::Parameters;

/// A tracker that keeps what it was given, and can fail.
class ListTracker : public DataTracker {
public:
    // The test owns the list, which has to be alive whenever an event is tracked. It stays
    // readable after the manager has taken the tracker over.
    explicit ListTracker(std::vector<std::string>& seen, bool fails = false)
        : seen(seen)
        , fails(fails)
    {
    }
    void init(std::string_view) override { }
    void trackEvent(std::string_view eventName, std::string_view label, const Parameters* parameters,
        const Parameters* atad) override
    {
        // Name, label, parameter count and atad count. A null dictionary is written as 99 to keep
        // it apart from an empty one, which gives 0.
        seen.push_back(fmt::format(
            "{}|{}|{}|{}", eventName, label, parameters ? parameters->size() : 99, atad ? atad->size() : 99));
        // Thrown after the line is recorded, so a test can see that the failing tracker was
        // reached.
        if (fails)
            throw std::runtime_error("tracker broke");
    }
    void trackLevel(std::string_view, std::string_view) override { }

private:
    std::vector<std::string>& seen;
    bool fails;
};
// A class of its own because the manager accepts one tracker per class; this way a failing and a
// working tracker can be registered together.
class FailingTracker final : public ListTracker {
public:
    using ListTracker::ListTracker;
};

struct ManagerFixture {
    ManagerFixture()
    {
        appConfig.trackingIOKey = "io-key";
        // Event name and code follow each other: "Level" reaches the ad-attribution SDK as
        // "event_1".
        appConfig.trackingIOEvent = {"Level", "event_1"};
        appConfig.appFlyersKey = "af-key";
        appConfig.applicationID = "com.songquiz.game";
        appConfig.init(*store);
    }

    RecordingAnalyticsSdk sdk;
    std::unique_ptr<KeyValueStore> store = KeyValueStore::InMemory();
    AppConfig appConfig;
    // Built from sdk and the store, so it has to be declared after them. The callback gives the
    // screen as width, then height.
    DataTrackingManager manager {{sdk, *store, "zh-Hans", [] { return std::pair {1080, 1920}; }}};
};

} // namespace

TEST(DataTrackingManager, FansEachEventOutToTrackersAndSdks)
{
    ManagerFixture fixture;
    std::vector<std::string> seen;
    // Both trackers write to the same list, so two equal lines in it prove that the throw did not
    // keep the event from the other one.
    fixture.manager.RegisterTracker(std::make_unique<FailingTracker>(seen, true));
    fixture.manager.RegisterTracker(std::make_unique<ListTracker>(seen));
    fixture.store->SetString("userLabel", "B");
    fixture.manager.Init(fixture.appConfig);
    // Init has already started the SDKs and sent "EnterGame"; without clearing, those calls would
    // be compared too.
    fixture.sdk.Clear();
    seen.clear();
    LogCapture log;

    // With parameters, mapped for the ad-attribution SDK; a failing tracker stops nobody.
    const Parameters level {{"levelId", "12"}};
    fixture.manager.trackEvent("Level", level);
    EXPECT_EQ(seen, (std::vector<std::string> {"Level|B|1|99", "Level|B|1|99"}));
    EXPECT_TRUE(log.Contains(LogLevel::Info, R"(+++++++++++++++++++++trackEvent:Level, jsonParams:{"levelId": "12"})"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "tracker broke"));
    using Record = RecordingAnalyticsSdk::Record;
    // Each SDK gets its own form of the event: name, label and JSON for usage analytics, the
    // mapped code alone for ad attribution, name and JSON for install attribution.
    EXPECT_EQ(fixture.sdk.Calls(),
        (std::vector<Record> {
            {Sdk::UsageAnalytics, "onEvent", {"Level", "B", R"({"levelId": "12"})"}},
            {Sdk::AdAttribution, "setEvent", {"event_1"}},
            {Sdk::InstallAttribution, "trackEvent", {"Level", R"({"levelId": "12"})"}},
        }));

    // Without parameters and without a mapping: a bare name, nothing for the ad-attribution SDK.
    fixture.sdk.Clear();
    log.Clear();
    fixture.manager.trackEvent("SongLevel_Fail", nullptr, nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "trackEvent:SongLevel_Fail, jsonParams:"));
    // The check before would also match a line with JSON after the colon; this one rules that out.
    EXPECT_FALSE(log.Contains(LogLevel::Info, "jsonParams:{"));
    // With null parameters usage analytics gets the name without even the label "B", while install
    // attribution gets the text "null".
    EXPECT_EQ(fixture.sdk.Calls(),
        (std::vector<Record> {
            {Sdk::UsageAnalytics, "onEvent", {"SongLevel_Fail"}},
            {Sdk::InstallAttribution, "trackEvent", {"SongLevel_Fail", "null"}},
        }));
}

TEST(DataTrackingManager, KeepsTheFirstTrackerOfAClass)
{
    ManagerFixture fixture;
    std::vector<std::string> first;
    std::vector<std::string> second;
    LogCapture log;
    fixture.manager.RegisterTracker(std::make_unique<ListTracker>(first));
    // Same class, other list: the class decides, not the instance, so this tracker is refused and
    // its list stays empty.
    fixture.manager.RegisterTracker(std::make_unique<ListTracker>(second));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Tracker [(anonymous namespace)::ListTracker] has been registered!"));
    fixture.manager.trackEvent("EnterGame", {});
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(second.empty());
}

TEST(DataTrackingManager, StartsTheSdksFromTheAppConfigAndSendsEnterGame)
{
    ManagerFixture fixture;
    fixture.appConfig.RangersAppLogId = "app-log-1";
    std::vector<std::string> seen;
    fixture.manager.RegisterTracker(std::make_unique<ListTracker>(seen));
    fixture.manager.Init(fixture.appConfig);

    EXPECT_EQ(fixture.manager.TrackingIOKey, "io-key");
    // No label is stored in this test, so it is empty; 2 counts the screen width and height, and
    // 99 stands for the null atad dictionary.
    EXPECT_EQ(seen, (std::vector<std::string> {"EnterGame||2|99"}));
    const auto enter = fixture.sdk.CallsOf(Sdk::UsageAnalytics, "onEvent");
    ASSERT_EQ(enter.size(), 1u);
    // Argument 2 comes after the name and the label. The numbers are sent as text.
    EXPECT_EQ(enter[0].arguments[2], R"({"ScreenWidth": "1080","ScreenHeight": "1920"})");
    EXPECT_EQ(fixture.sdk.CallsOf(Sdk::AdAttribution, "init").size(), 1u);
    EXPECT_EQ(fixture.sdk.CallsOf(Sdk::InstallAttribution, "init").at(0).arguments,
        (std::vector<std::string> {"af-key", "DataTrackingManager"}));
    EXPECT_EQ(
        fixture.sdk.CallsOf(Sdk::AppLog, "Init").at(0).arguments, (std::vector<std::string> {"app-log-1", "default"}));

    // A manual start of the ad-attribution SDK is left to the game.
    ManagerFixture manual;
    manual.appConfig.trackingIOManualInit = true;
    manual.manager.Init(manual.appConfig);
    EXPECT_TRUE(manual.sdk.CallsOf(Sdk::AdAttribution, "init").empty());
}

// Bad input never throws out of NativeTrackEvent. Parameters that are no object become an empty
// dictionary, not null (0, not 99); a missing eventName or an empty text sends nothing and logs no
// warning; only text that does not parse logs one.
TEST(DataTrackingManager, NativeEventsFromThePhoneSide)
{
    struct Case {
        const char* json;
        const char* seen; // empty: nothing sent
        bool errorLogged;
    };
    for (const Case& c : {
             // "a" is text and "b" a number, and both are counted, giving 2; callbackInfo is the
             // 1.
             Case {R"({"eventName":"Native","parameters":{"a":"1","b":2},"atadInfoParameters":{"callbackInfo":"{}"}})",
                 "Native||2|1", false},
             Case {R"({"eventName":"Native","parameters":"not an object"})", "Native||0|0", false},
             Case {R"({"parameters":{}})", "", false},
             Case {"not json", "", true},
             Case {"", "", false},
         }) {
        SCOPED_TRACE(c.json);
        ManagerFixture fixture;
        std::vector<std::string> seen;
        fixture.manager.RegisterTracker(std::make_unique<ListTracker>(seen));
        LogCapture log;
        fixture.manager.NativeTrackEvent(c.json);
        EXPECT_EQ(
            seen, std::string_view(c.seen).empty() ? std::vector<std::string> {} : std::vector<std::string> {c.seen});
        EXPECT_EQ(log.Contains(LogLevel::Warning, "JavaTrackEvent Error"), c.errorLogged);
    }
}
