/*
 * Feeds the standard server with event and error reports over HTTP and checks what the dashboard
 * makes of them. The same stored reports are looked at twice: as figures from Collect, read
 * straight from the database, and as the page served at /dashboard. The figures cover the levels,
 * the events per hour, the bad reports and the grouped error messages; the page must also escape
 * text that came in with a report.
 */
#include "server/dashboard_routes.h"

#include "server/reference_server.h"
#include "tests/server/standard_server.h"
#include "server/server_database.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

// Adds the four zero bytes that end a report; /event counts a body without them as bad.
std::string Framed(std::string_view text)
{
    return std::string(text) + std::string(4, '\0');
}

// The player is told apart by AndroidID, and the level travels as text, not as a number.
std::string LevelEvent(std::string_view player, std::string_view name, int level)
{
    nlohmann::ordered_json event;
    event["eventName"] = name;
    event["userInfo"] = {{"identifier", "com.songquiz.game"}, {"AndroidID", player}};
    event["parameters"] = {{"LevelId", std::to_string(level)}};
    event["atadInfoParameters"] = nlohmann::ordered_json::object();
    return event.dump();
}

TEST(DashboardRoutes, FunnelAndErrorGroupsFromTheStoredReports)
{
    const std::unique_ptr<ReferenceServer> server = StartStandardServer();
    ASSERT_TRUE(server);
    httplib::Client client("127.0.0.1", server->Port());
    const auto post
        = [&client](const char* path, const std::string& body) { ASSERT_TRUE(client.Post(path, body, "")); };

    // Player a: passes 1, fails 2 twice, passes 2, passes 3. Player b: fails 1, passes 1, stops at 2.
    for (const auto& [player, name, level] : std::vector<std::tuple<const char*, const char*, int>> {
             {"a", "SongLevel_Win", 1}, {"a", "SongLevel_Fail", 2}, {"a", "SongLevel_Fail", 2},
             {"a", "SongLevel_Win", 2}, {"a", "SongLevel_Win", 3}, {"b", "SongLevel_Fail", 1},
             {"b", "SongLevel_Win", 1}, {"b", "SongLevel_Fail", 2}, {"b", "SongLevel_Win", 0}, {"b", "Level", 1}}) {
        post("/event", Framed(LevelEvent(player, name, level)));
    }
    post("/event", "not framed");
    post("/event", Framed("not json"));
    for (const char* message : {"disk full", "<script>alert(1)</script>", "disk full"})
        post("/MusicError",
            Framed(std::string("APPIdentifier:x\nTime:t\nErrorCondition:") + message + "\nErrorStackTrace\n"));

    Result<DashboardRoutes::Figures> figures = DashboardRoutes::Collect(server->Database());
    ASSERT_TRUE(figures.Ok());
    struct Expected {
        int level;
        DashboardRoutes::LevelRow row;
    };
    ASSERT_EQ(figures->levels.size(), 3u) << "a level 0 is not a level";
    // Level 2 was reached by two players and passed by a, with 2 + 1 = 3 fails. Player b stopped
    // there. Player a stopped at 3, the furthest level, although it was passed.
    for (const Expected& e : {Expected {1, {2, 2, 1, 0}}, Expected {2, {2, 1, 3, 1}}, Expected {3, {1, 1, 0, 1}}}) {
        SCOPED_TRACE(e.level);
        const DashboardRoutes::LevelRow& row = figures->levels.at(e.level);
        EXPECT_EQ(row.reached, e.row.reached);
        EXPECT_EQ(row.passed, e.row.passed);
        EXPECT_EQ(row.failed, e.row.failed);
        EXPECT_EQ(row.stopped, e.row.stopped);
    }
    EXPECT_EQ(figures->badReports, 1);
    ASSERT_EQ(figures->eventsPerHour.size(), 1u);
    // The ten level events and the framed text that is not JSON; the unframed one is the bad
    // report.
    EXPECT_EQ(figures->eventsPerHour[0].second, 11) << "every well-framed event";
    EXPECT_EQ(figures->errors,
        (std::vector<std::pair<std::string, int>> {{"disk full", 2}, {"<script>alert(1)</script>", 1}}));

    httplib::Result page = client.Get("/dashboard");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->body.find("<script"), std::string::npos) << "no script, and none smuggled in by a report";
    EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // The 3 is the number of fails at level 2.
    EXPECT_NE(page->body.find(R"(data-label="第2关" data-value="3")"), std::string::npos);
}

} // namespace
