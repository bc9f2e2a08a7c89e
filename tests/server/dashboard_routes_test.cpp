/*
 * Checks the operator's dashboard at three depths: the figures collected from the database, the
 * reading of the date range and page numbers, and the page and CSV files served over HTTP. The
 * figure tests skip the network and store parsed events and errors on chosen days, so that the
 * expected rows can be worked out by hand from a few installations. The HTTP tests run a whole
 * server with two ports, one for the game's reports and one for the dashboard. Tables are found by
 * id and compared as rows of text, so rounding and dashes count too.
 */
#include "server/dashboard_routes.h"

#include "server/reference_server.h"
#include "server/report_routes.h"
#include "server/server_database.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <tuple>

namespace {

using Table = DashboardRoutes::Table;

constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
constexpr std::int64_t kDay0 = 20'000; // 2024-10-04

// Bodies posted over HTTP end in four zero bytes, as the game sends them. Text stored through
// Stored goes in without them, since that path starts after the frame has been taken off.
std::string Framed(std::string_view text) { return std::string(text) + std::string(4, '\0'); }

// The installation goes in as AndroidID and the bucket as userLabel; these two are what tells
// users and buckets apart in the expected tables. The ordered JSON type keeps the fields in the
// order written here.
std::string Event(std::string_view installation, std::string_view name, nlohmann::ordered_json parameters = nlohmann::ordered_json::object(),
    std::string_view bucket = "UserA", nlohmann::ordered_json ad = nlohmann::ordered_json::object())
{
    nlohmann::ordered_json event;
    event["eventName"] = name;
    event["userInfo"] = {{"identifier", "com.songquiz.game"}, {"idfa", ""}, {"AndroidID", installation}, {"userLabel", bucket}};
    event["parameters"] = std::move(parameters);
    event["atadInfoParameters"] = std::move(ad);
    return event.dump();
}

// LevelId is a string that holds the number, so level 50 gives {"LevelId":"50"}.
std::string Level(int level) { return nlohmann::ordered_json {{"LevelId", std::to_string(level)}}.dump(); }

// The message runs from "ErrorCondition:" to the end of its line. It is the part the errors table
// groups by; the other lines are the same in each report.
std::string ErrorText(std::string_view message)
{
    return std::string("APPIdentifier:x\nTime:t\nErrorCondition:") + std::string(message) + "\nErrorStackTrace\n";
}

/// A database with the report schema and parsed rows put in directly, at chosen times.
class Stored {
public:
    // ASSERT returns from the function it stands in and does not compile in a constructor, so a
    // schema that cannot be made is noted with EXPECT.
    Stored()
    {
        database = std::move(ServerDatabase::Open({}).Value());
        const Result<void> schema = ReportRoutes::CreateSchema(*database);
        EXPECT_TRUE(schema.Ok()) << schema.GetError().message;
    }
    // `day` counts days since the epoch and `secondOfDay` starts at that day's midnight UTC. Ids
    // rise in the order of the calls, whatever the times, so a test can let an event of an earlier
    // day arrive late.
    void Add(std::int64_t day, std::int64_t secondOfDay, std::string_view path, const std::string& text)
    {
        const std::int64_t at = day * kDayMs + secondOfDay * 1000;
        const Result<void> stored = database->Immediate(
            [&](ServerDatabase::Transaction& transaction) { return ReportRoutes::StoreParsed(transaction, ++lastId, at, path, text); });
        ASSERT_TRUE(stored.Ok()) << stored.GetError().message;
    }
    void Event(std::int64_t day, std::int64_t second, const std::string& text) { Add(day, second, "/event", text); }
    ServerDatabase& Database() { return *database; }

private:
    std::unique_ptr<ServerDatabase> database;
    std::int64_t lastId = 0;
};

// The reference points into `figures`, which must outlive its use. An unknown id fails the test
// and gives an empty static table, so there is still something to return; a caller that then asks
// for a row with at() gets an exception.
const Table& Find(const DashboardRoutes::Figures& figures, std::string_view id)
{
    for (const Table& table : figures.tables) {
        if (table.id == id)
            return table;
    }
    ADD_FAILURE() << "no table " << id;
    static const Table none;
    return none;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(DashboardRoutes, EveryTableIsAnAggregateOfTheRange)
{
    Stored stored;
    const auto level = [](int n) { return nlohmann::ordered_json {{"LevelId", std::to_string(n)}}; };
    const auto impression = [](const char* network, const char* revenue) {
        return nlohmann::ordered_json {{"publisher_revenue", revenue}, {"network_firm_id", network}};
    };
    // Installation a: two visits on day 0 (60 s and 30 s), back on days 1 and 7.
    stored.Event(kDay0, 100, Event("a", "Base_StartGame"));
    stored.Event(kDay0, 101, Event("a", "Base_Reception"));
    stored.Event(kDay0, 160, Event("a", "Base_Backstage"));
    stored.Event(kDay0, 300, Event("a", "Base_Reception"));
    stored.Event(kDay0, 330, Event("a", "Base_Backstage"));
    stored.Event(kDay0 + 1, 10, Event("a", "Base_StartGame"));
    stored.Event(kDay0 + 7, 10, Event("a", "Base_StartGame"));
    stored.Event(kDay0, 1000, Event("b", "Base_StartGame"));
    stored.Event(kDay0 + 1, 500, Event("c", "Base_StartGame", {}, "UserB"));
    // Levels: a passes 1, fails 2 twice, passes 2 and 3; b fails and passes 1, stops at 2.
    for (const auto& [who, name, n] : std::vector<std::tuple<const char*, const char*, int>> {{"a", "SongLevel_Win", 1},
             {"a", "SongLevel_Fail", 2}, {"a", "SongLevel_Fail", 2}, {"a", "SongLevel_Win", 2}, {"a", "SongLevel_Win", 3},
             {"b", "SongLevel_Fail", 1}, {"b", "SongLevel_Win", 1}, {"b", "SongLevel_Fail", 2}, {"b", "SongLevel_Win", 0}})
        stored.Event(kDay0, 2000, Event(who, name, level(n)));
    // The third installation to pass level 1, on another day and in the other bucket: the levels
    // table adds up the whole range and both buckets.
    stored.Event(kDay0 + 1, 2100, Event("c", "SongLevel_Win", level(1), "UserB"));
    // Ads: four rewarded asks, two shown at the wheel, one watched through; an interstitial.
    for (int i = 0; i < 4; ++i)
        stored.Event(kDay0, 3000, Event("a", "RewardVideo_ReqeustShow"));
    for (int i = 0; i < 2; ++i)
        stored.Event(kDay0, 3001, Event("a", "Uparpu_RewardedVideo_Show", {{"position", "Wheel"}}, "UserA", impression("8", "0.05")));
    stored.Event(kDay0, 3002, Event("a", "Uparpu_RewardedVideo_Reward", {{"position", "Wheel"}}));
    stored.Event(kDay0, 3003, Event("a", "Interstitial_RequestShow"));
    stored.Event(kDay0, 3004, Event("b", "Uparpu_Interstitial_Show", {{"position", "LevelEnd"}}, "UserA", impression("15", "0.01")));
    stored.Add(kDay0, 10, "/MusicError", ErrorText("disk full"));
    stored.Add(kDay0 + 2, 20, "/MusicError", ErrorText("disk full"));
    stored.Add(kDay0 + 1, 30, "/MusicError", ErrorText("no song"));
    // Outside the range: counted nowhere.
    stored.Event(kDay0 + 40, 10, Event("z", "SongLevel_Win", level(1)));
    stored.Add(kDay0 + 40, 10, "/MusicError", ErrorText("later"));

    DashboardRoutes::Query query;
    query.fromDay = kDay0;
    query.toDay = kDay0 + 9;
    query.today = kDay0 + 9;
    Result<DashboardRoutes::Figures> figures = DashboardRoutes::Collect(stored.Database(), query);
    ASSERT_TRUE(figures.Ok()) << figures.GetError().message;

    // Columns are the date, new installations, active installations and events. Day 0 has 24
    // events: 6 of visits, 9 of levels and 9 of ads; the error report of that day is not among
    // them. On day 7 there is just a, first seen on day 0, hence 0 new and 1 active. Days without
    // events have no row.
    EXPECT_EQ(Find(*figures, "installs").rows,
        (Rows {{"2024-10-04", "2", "2", "24"}, {"2024-10-05", "1", "2", "3"}, {"2024-10-11", "0", "1", "1"}}));
    // The first visit runs from the start at second 100 to 160, which is 60 s, and the second from
    // 300 to 330. Their mean is 45.0; counted from the reception at 101 it would be 44.5. The
    // start of b has no end and adds a visit but no length.
    EXPECT_EQ(Find(*figures, "visits").rows.at(0), (std::vector<std::string> {"2024-10-04", "3", "45.0", "2"}))
        << "a start with a return right after it is one visit";
    // Of a and b, a came back on day 1 and on day 7, so both figures are 1 of 2. The seventh day
    // after c's first is day 8, already past when today is day 9, so c shows 0 and not a dash.
    EXPECT_EQ(Find(*figures, "retention").rows,
        (Rows {{"2024-10-04", "2", "1", "50.0%", "1", "50.0%"}, {"2024-10-05", "1", "0", "0.0%", "0", "0.0%"}}));
    // Level 2 was played by two installations and passed by one. Its rates are over events: one
    // win and three fails (two of a, one of b) give 25.0% and 75.0%. The last column counts those
    // who got no further: c at level 1, b at level 2 and a at level 3.
    EXPECT_EQ(Find(*figures, "levels").rows,
        (Rows {{"第1关", "3", "3", "1", "75.0%", "25.0%", "1"}, {"第2关", "2", "1", "3", "25.0%", "75.0%", "1"},
            {"第3关", "1", "1", "0", "100.0%", "0.0%", "1"}}))
        << "installations, not events; a level 0 is no level";
    // Revenue is summed over the shows of one placement and network: 2 x 0.05 gives 0.1000.
    EXPECT_EQ(Find(*figures, "ads").rows, (Rows {{"Wheel", "8", "2", "0.1000"}, {"LevelEnd", "15", "1", "0.0100"}}));
    EXPECT_NE(DashboardRoutes::Page(*figures).find(R"(data-label="Wheel · 8" data-value="2")"), std::string::npos)
        << "a bar of the ads is its placement and network";
    // Requests, shows, their ratio and rewards for each form of ad. Two shows for four requests
    // are 50.0%. A dash stands where there is no figure to give, such as rewards for an
    // interstitial, while the banner's shows are a plain 0.
    EXPECT_EQ(Find(*figures, "adfill").rows,
        (Rows {{"激励视频", "4", "2", "50.0%", "1"}, {"插屏", "1", "1", "100.0%", "—"}, {"横幅", "—", "0", "—", "—"}}));
    // The second figure is the mean furthest level: a got to 3 and b to 2, so UserA has 2.5. The
    // level 2 that b failed counts as reached. The last two are next-day and seventh-day retention
    // within the bucket.
    EXPECT_EQ(Find(*figures, "buckets").rows, (Rows {{"UserA", "2", "2.5", "50.0%", "50.0%"}, {"UserB", "1", "1.0", "0.0%", "0.0%"}}));
    const Table& errors = Find(*figures, "errors");
    ASSERT_EQ(errors.rows.size(), 2u);
    // Two reports two days apart make one row, with the count and the first and last time in UTC.
    EXPECT_EQ(errors.rows[0], (std::vector<std::string> {"disk full", "2", "2024-10-04 00:00:10", "2024-10-06 00:00:20"}));
    EXPECT_EQ(errors.rows[1][0], "no song");

    // A cohort whose next day has not come has no retention yet, rather than none.
    query.today = kDay0 + 1;
    // The third argument names the one table wanted; the call without it above collected all those
    // checked there.
    Result<DashboardRoutes::Figures> early = DashboardRoutes::Collect(stored.Database(), query, "retention");
    ASSERT_TRUE(early.Ok());
    // Row 1 is the cohort of day 1. Its next day is day 2, still to come when today is day 1, so
    // count and rate are both dashes.
    EXPECT_EQ(Find(*early, "retention").rows.at(1), (std::vector<std::string> {"2024-10-05", "1", "—", "—", "—", "—"}));
}

TEST(DashboardRoutes, ReadsTheRangeAndPagesAndRefusesBadOnes)
{
    const std::int64_t today = kDay0;
    Result<DashboardRoutes::Query> fallback = DashboardRoutes::ReadQuery({}, today);
    ASSERT_TRUE(fallback.Ok());
    // The default range is 30 days with today counted in, hence 29 back.
    EXPECT_EQ(fallback->fromDay, today - 29);
    EXPECT_EQ(fallback->toDay, today);
    Result<DashboardRoutes::Query> asked
        = DashboardRoutes::ReadQuery({{"from", "2024-02-28"}, {"to", "2024-03-01"}, {"page-levels", "3"}}, today);
    ASSERT_TRUE(asked.Ok());
    EXPECT_EQ(asked->toDay - asked->fromDay, 2) << "a leap year";
    EXPECT_EQ(asked->pages.at("levels"), 3);
    // One fault in each: month 13, 30 February, a word for a date, an end before the start, a
    // range of four years, page 0, a page that is no number, and markup in a table's name.
    for (const auto& bad : std::vector<std::multimap<std::string, std::string>> {{{"from", "2024-13-01"}},
             {{"to", "2024-02-30"}}, {{"from", "yesterday"}}, {{"from", "2024-03-02"}, {"to", "2024-03-01"}},
             {{"from", "2020-01-01"}, {"to", "2024-01-01"}}, {{"page-levels", "0"}}, {{"page-levels", "x"}},
             {{"page-\"><b>x", "1"}}}) {
        SCOPED_TRACE(bad.begin()->second);
        EXPECT_FALSE(DashboardRoutes::ReadQuery(bad, today).Ok());
    }
}

// Port 0 lets the system pick free ports for the game and the operator, which are read back from
// the started server. The modules go in before Start. On failure the result is null, which callers
// must check before they use it.
std::unique_ptr<ReferenceServer> StartWithOperatorListener()
{
    ServerOptions options;
    options.port = 0;
    options.adminPort = 0;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    if (!server.Ok() || !AddStandardModules(**server).Ok() || !(*server)->Start().Ok()) {
        ADD_FAILURE() << "the server cannot start";
        return nullptr;
    }
    return std::move(*server);
}

TEST(DashboardRoutes, ThePageEscapesWhatClientsSentPagesAndExportsCsv)
{
    const std::unique_ptr<ReferenceServer> server = StartWithOperatorListener();
    ASSERT_TRUE(server);
    httplib::Client game("127.0.0.1", server->Port());
    httplib::Client operatorClient("127.0.0.1", server->AdminPort());
    // 60 levels make one full page of 50 rows and a second of 10.
    for (int n = 1; n <= 60; ++n)
        ASSERT_TRUE(game.Post("/event", Framed(Event("a", "SongLevel_Win", nlohmann::ordered_json::parse(Level(n)))), ""));
    // The first message comes twice, so it leads the CSV with a count of 2. The other holds an
    // equals sign, a comma and quotes, which a CSV field has to handle each in its own way.
    for (const char* message : {"<script>alert(1)</script>", "=HYPERLINK(\"x\"), \"quoted\"", "<script>alert(1)</script>"})
        ASSERT_TRUE(game.Post("/MusicError", Framed(ErrorText(message)), ""));
    ASSERT_TRUE(game.Post("/event", "not framed", ""));

    httplib::Result page = operatorClient.Get("/dashboard");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(page->body.find("<script"), std::string::npos) << "no script, and none smuggled in by a report";
    EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page->body.find(R"(data-label="第50关" data-value="1")"), std::string::npos);
    EXPECT_EQ(page->body.find(R"(data-label="第51关")"), std::string::npos) << "50 rows a page";
    EXPECT_NE(page->body.find("共 1 条格式不对的上报"), std::string::npos);

    httplib::Result second = operatorClient.Get("/dashboard?page-levels=2");
    ASSERT_TRUE(second);
    EXPECT_NE(second->body.find(R"(data-label="第60关")"), std::string::npos);
    EXPECT_EQ(second->body.find(R"(data-label="第50关")"), std::string::npos);

    httplib::Result csv = operatorClient.Get("/dashboard/errors.csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_TRUE(csv->body.starts_with("错误信息,次数,首次,最近\r\n<script>alert(1)</script>,2,")) << csv->body;
    // An apostrophe is put before the equals sign. As the field holds a comma and quotes, it is
    // wrapped in quotes and its own are doubled.
    EXPECT_NE(csv->body.find("\r\n\"'=HYPERLINK(\"\"x\"\"), \"\"quoted\"\"\",1,"), std::string::npos)
        << "quoted, and kept from running as a formula";
    httplib::Result levels = operatorClient.Get("/dashboard/levels.csv");
    ASSERT_TRUE(levels);
    // One header line and 60 levels, each ended by a newline.
    EXPECT_EQ(std::count(levels->body.begin(), levels->body.end(), '\n'), 61) << "every level, not a page";

    for (const char* bad : {"/dashboard?from=2024-13-01", "/dashboard/errors.csv?to=x"}) {
        httplib::Result refused = operatorClient.Get(bad);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << bad;
    }
    httplib::Result missing = operatorClient.Get("/dashboard/nothing.csv");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST(DashboardRoutes, ThePageStaysSmallWhateverTheErrorsSent)
{
    const std::unique_ptr<ReferenceServer> server = StartWithOperatorListener();
    ASSERT_TRUE(server);
    // 10,000 distinct messages of 500,000 bytes, parsed as the route parses them (their
    // raw bodies are left out: they are not what the page reads).
    constexpr int kMessages = 10'000;
    constexpr std::size_t kCharacters = 500'000;
    std::string text = ErrorText(std::string(kCharacters, 'm'));
    // "ErrorCondition:" has 15 characters, so `at` is where the message itself begins.
    const std::size_t at = text.find("ErrorCondition:") + 15;
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Each batch of 1,000 messages is one transaction, so there are 10 commits instead of 10,000.
    for (int batch = 0; batch < kMessages / 1000; ++batch) {
        ASSERT_TRUE(server->Database()
                        .Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
                            for (int i = batch * 1000; i < (batch + 1) * 1000; ++i) {
                                // The five digits overwrite the first five letters in place: the
                                // message stays 500,000 bytes long, yet each one is distinct and
                                // makes a group of its own. The same text is used again for all
                                // messages, and the ids i + 1 run on from batch to batch.
                                const std::string number = fmt::format("{:05}", i);
                                text.replace(at, number.size(), number);
                                if (Result<void> one = ReportRoutes::StoreParsed(transaction, i + 1, now, "/MusicError", text); !one)
                                    return one;
                            }
                            return {};
                        })
                        .Ok());
    }
    httplib::Client operatorClient("127.0.0.1", server->AdminPort());
    httplib::Result page = operatorClient.Get("/dashboard");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_LT(page->body.size(), 1'000'000u);
    // Of the 10,000 groups 50 have a row; the page gives the other 9,950 as a number.
    EXPECT_NE(page->body.find("另有 9950 组"), std::string::npos);
    EXPECT_NE(page->body.find(fmt::format("……（共 {} 字节）", kCharacters)), std::string::npos);
    EXPECT_EQ(page->body.find(std::string(ReportRoutes::kErrorExcerpt, 'm')), std::string::npos) << "cut at 300 with the number";
    // An excerpt starts with the five digits, so 300 characters leave room for exactly 295 letters
    // in a row.
    EXPECT_NE(page->body.find(std::string(ReportRoutes::kErrorExcerpt - 5, 'm')), std::string::npos);
}

} // namespace

namespace {

TEST(DashboardRoutes, CohortTotalsFollowLateEventsBucketChangesAndThePurge)
{
    Stored stored;
    const auto level = [](int n) { return nlohmann::ordered_json {{"LevelId", std::to_string(n)}}; };
    // x is first seen on day 3 and back on day 4; then an event of day 0 arrives late, so x
    // is of day 0's cohort, not back the next day until a day 1 event arrives too. Its newest
    // bucket is UserB, its furthest level 5.
    DashboardRoutes::Query query;
    query.fromDay = kDay0;
    query.toDay = kDay0 + 9;
    query.today = kDay0 + 9;
    // Collects afresh at each call, so a table read after an event or a purge shows the new state.
    // The rows are copied out, because the figures they stand in end with the call.
    const auto table = [&](std::string_view id) {
        Result<DashboardRoutes::Figures> figures = DashboardRoutes::Collect(stored.Database(), query, std::string(id));
        EXPECT_TRUE(figures.Ok());
        return figures.Ok() ? Find(*figures, id).rows : Rows {};
    };
    stored.Event(kDay0 + 3, 10, Event("x", "SongLevel_Win", level(5)));
    stored.Event(kDay0 + 4, 10, Event("x", "Base_StartGame"));
    // The seventh day after day 3 is day 10, one past today, hence the dashes.
    EXPECT_EQ(table("retention"), (Rows {{"2024-10-07", "1", "1", "100.0%", "—", "—"}}));
    stored.Event(kDay0, 10, Event("x", "SongLevel_Win", level(3)));
    EXPECT_EQ(table("retention"), (Rows {{"2024-10-04", "1", "0", "0.0%", "0", "0.0%"}})) << "moved to its earlier cohort";
    stored.Event(kDay0 + 1, 10, Event("x", "Base_StartGame"));
    stored.Event(kDay0 + 5, 10, Event("x", "Base_StartGame", {}, "UserB"));
    stored.Event(kDay0, 20, Event("y", "SongLevel_Win", level(2)));
    // The event of day 1 makes x a next-day return and y has none, so 1 of 2.
    EXPECT_EQ(table("retention"), (Rows {{"2024-10-04", "2", "1", "50.0%", "0", "0.0%"}}));
    // The level 3 that arrived later did not lower x's furthest level 5. Its bucket is that of the
    // event of day 5, the latest by time, and all of x's figures go with it to UserB.
    EXPECT_EQ(table("buckets"), (Rows {{"UserA", "1", "2.0", "0.0%", "0.0%"}, {"UserB", "1", "5.0", "100.0%", "0.0%"}}));
    Rows installs = table("installs");
    for (auto& row : installs)
        row.pop_back(); // the events of the day
    EXPECT_EQ(installs, (Rows {{"2024-10-04", "2", "2"}, {"2024-10-05", "0", "1"}, {"2024-10-07", "0", "1"},
                            {"2024-10-08", "0", "1"}, {"2024-10-09", "0", "1"}}));

    // Day 0 goes: y with it (its last day), x stays in its cohort and still came back on day 1.
    ASSERT_TRUE(ReportRoutes::PurgeBefore(stored.Database(), (kDay0 + 1) * kDayMs).Ok());
    // The purge takes what lies before midnight of day 1. The cohort day of x is kept apart from
    // the events, so x still belongs to day 0 although its events of that day are gone.
    EXPECT_EQ(table("retention"), (Rows {{"2024-10-04", "1", "1", "100.0%", "0", "0.0%"}}));
    EXPECT_EQ(table("buckets"), (Rows {{"UserB", "1", "5.0", "100.0%", "0.0%"}}));
    // Day 1 goes too: the return on it counts no more.
    ASSERT_TRUE(ReportRoutes::PurgeBefore(stored.Database(), (kDay0 + 3) * kDayMs).Ok());
    EXPECT_EQ(table("retention"), (Rows {{"2024-10-04", "1", "0", "0.0%", "0", "0.0%"}}));
}

} // namespace
