/*
 * Checks when ZelvoDataTracker sends, what its JSON documents hold and which ad-revenue fields it
 * copies. TrackerFixture joins the tracker to an HttpReport, a local server and a clock moved by
 * hand, and nothing goes out until a test publishes RemoteSwitches. Posted then waits for the
 * posts, takes off the frame and parses what the server received. AtadFields is static and is
 * checked without the fixture.
 */
#include "game/tracking/zelvo_data_tracker.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "game/tracking/http_report.h"
#include "tests/game/net/net_fixture.h"
#include "tests/game/tracking/tracking_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Parameters = DataTracker::Parameters;

struct TrackerFixture {
    TrackerFixture()
    {
        server.Start();
        // The report member was built before the server started, so it is given the address again
        // now.
        report.Init(server.Url("/event"));
    }

    /// The documents posted, once every post is answered.
    std::vector<nlohmann::json> Posted()
    {
        EXPECT_TRUE(client.RunUntil([this] { return report.InFlight() == 0; }));
        std::vector<nlohmann::json> documents;
        for (const auto& request : server.Requests()) {
            // Handles the short frame only: the four zero bytes at the end are checked and cut off
            // before parsing. A document long enough for the long form would fail here.
            EXPECT_TRUE(request.body.ends_with(std::string(4, '\0')));
            documents.push_back(nlohmann::json::parse(request.body.substr(0, request.body.size() - 4)));
        }
        return documents;
    }

    ReplyServer server;
    ClientThread client;
    ManualWallClock clock;
    HttpReport report {client.http, server.Url("/event")};
    int infoReads = 0;
    // Two sets of user info: the first, fuller one goes with the init event, the second with
    // ordinary events. The counter shows when and how often they are read.
    ZelvoDataTracker tracker {{report, clock, [this] {
                                   ++infoReads;
                                   return ZelvoDataTracker::UserInfo {
                                       {{"device", "desktop"}, {"udid", ""}, {"identifier", "com.songquiz.game"}},
                                       {{"identifier", "com.songquiz.game"}, {"idfa", ""}}};
                               }}};
    // Declared last, so the switches are withdrawn before the tracker is destroyed.
    PublishedSwitches published;
};

} // namespace

TEST(ZelvoDataTracker, SendsNothingBeforeTheRemoteConfigAndFollowsItsSwitches)
{
    TrackerFixture fixture;
    const Parameters level {{"levelId", "12"}};
    fixture.tracker.trackEvent("Level", "", &level, nullptr);
    fixture.tracker.trackBase("Base_Reception", nullptr);
    fixture.tracker.CheckInit();
    EXPECT_EQ(fixture.infoReads, 0); // nothing about the device is read yet

    RemoteSwitches switches;
    // Base events are off while ordinary ones stay on, so of the calls below only "Level" and the
    // init event may be posted.
    switches.dataTrackerBase = false;
    fixture.published.Publish(switches);
    fixture.tracker.trackEvent("Level", "label is not sent", &level, nullptr);
    fixture.tracker.trackBase("Base_Reception", nullptr);
    fixture.tracker.CheckInit();
    // The second call must not post another init event.
    fixture.tracker.CheckInit();

    const auto posted = fixture.Posted();
    ASSERT_EQ(posted.size(), 2u);
    // The two posts may arrive in either order, so they are told apart by name.
    const nlohmann::json& event = posted[0].at("eventName") == "Level" ? posted[0] : posted[1];
    const nlohmann::json& init = posted[0].at("eventName") == "Level" ? posted[1] : posted[0];
    // Parsing and dumping the expected text evens out spacing and key order. The label is missing
    // from the document, a null atad dictionary becomes an empty object, and 1767225600000 is
    // 2026-01-01 00:00 UTC in milliseconds, sent as text.
    EXPECT_EQ(event.dump(),
        nlohmann::json::parse(R"({"eventName":"Level",
        "userInfo":{"identifier":"com.songquiz.game","idfa":"","currentTimeMillis":"1767225600000"},
        "parameters":{"levelId":"12"},"atadInfoParameters":{}})")
            .dump());
    // The init event carries the full user info.
    EXPECT_EQ(init.at("eventName"), "ZelvoDataTracker_Init");
    EXPECT_EQ(init.at("userInfo").at("device"), "desktop");
    EXPECT_TRUE(init.at("userInfo").contains("currentTimeMillis"));
    EXPECT_TRUE(init.at("parameters").empty());
    EXPECT_TRUE(fixture.tracker.IsTrackInit());
    EXPECT_EQ(fixture.infoReads, 1);
}

TEST(ZelvoDataTracker, CopiesTheChosenAdRevenueFieldsAsText)
{
    // "country" is neither a default field nor asked for as an extra, so it must not be copied.
    const std::string full = R"({"adsource_index":2,"adsource_price":1.5,"publisher_revenue":0.0123,
        "adunit_format":"RewardedVideo","channel":"cn","ecpm_level":3,"country":"CN"})";
    struct Case {
        const char* name;
        std::string callbackInfo;
        bool show;
        std::vector<std::string> extra;
        Parameters expected;
    };
    // Fields are copied in a fixed order. In the third case adsource_price is missing after
    // adsource_index, so publisher_revenue is left out although it is there. Numbers come out as
    // text, such as 0.0123 as "0.0123".
    const std::vector<Case> cases {
        {"all default fields and one extra", full, true, {"ecpm_level"},
            {{"adsource_index", "2"}, {"adsource_price", "1.5"}, {"publisher_revenue", "0.0123"},
                {"adunit_format", "RewardedVideo"}, {"channel", "cn"}, {"ecpm_level", "3"}}},
        {"switched off", full, false, {"ecpm_level"}, {}},
        {"a missing field ends the copying", R"({"adsource_index":2,"publisher_revenue":1})", true, {},
            {{"adsource_index", "2"}}},
        {"not JSON costs only the fields", "{broken", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parameters atad {{"callbackInfo", c.callbackInfo}};
        EXPECT_EQ(ZelvoDataTracker::AtadFields(&atad, c.show, c.extra), c.expected);
    }
    EXPECT_TRUE(ZelvoDataTracker::AtadFields(nullptr, true, {}).empty());
}
