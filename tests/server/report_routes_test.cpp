/*
 * Tests the HTTP report endpoints from the framing of a body to its removal from the database. Two
 * helpers build the bodies that the tests send or store, so what the unframing and dumping code
 * returns can be compared with the text that went in. The framing cases call the parser directly,
 * while the later tests go through a live server, a database file or both. Where a test writes a
 * database file itself, it closes that handle before the next reader or server opens the file.
 */
#include "server/report_routes.h"

#include "server/reference_server.h"
#include "tests/server/standard_server.h"
#include "server/server_database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <tuple>

namespace {

// The short form is the text followed by four zero bytes. The count constructor is needed because
// a literal of zero bytes would be read as a C string and end at its first byte.
std::string ShortForm(std::string_view text)
{
    return std::string(text) + std::string(4, '\0');
}

// The long form is two zero bytes, a four-byte big-endian length, the text and two more zero
// bytes. The length counts the whole body, hence the 8 added to the text size.
std::string LongForm(std::string_view text)
{
    const auto total = static_cast<std::uint32_t>(text.size() + 8);
    std::string body(2, '\0');
    // Highest byte first: a text of 40000 bytes gives a total of 40008, or 0x9C48, written as 00
    // 00 9C 48.
    for (int shift = 24; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>((total >> shift) & 0xFF));
    return body + std::string(text) + std::string(2, '\0');
}

TEST(ReportRoutes, UnframesBothFormsAndFlagsAnythingElse)
{
    using Framing = ReportRoutes::Framing;
    const std::string big(40000, 'q');
    struct Case {
        const char* name;
        std::string body;
        Framing framing;
        std::string text;
    };
    // Both malformed bodies reuse the 40000-byte text, so the framing is the one thing that sets
    // them apart from a valid long body.
    std::string longAsShort = big + std::string(4, '\0'); // too long for the short form
    std::string wrongLength = LongForm(big);
    // Index 5 is the lowest of the four length bytes, which sit at 2 to 5. Raising it from 0x48 to
    // 0x49 makes the body claim 40009 bytes while it holds 40008.
    wrongLength[5] = static_cast<char>(wrongLength[5] + 1);
    // The two boundary cases pin the switch between forms: 32763 bytes of text plus 4 make 32767,
    // the largest signed 16-bit value, and one byte more needs the long form. Bad framing must
    // also return an empty text.
    const std::vector<Case> cases {
        {"empty text", ShortForm(""), Framing::Short, ""},
        {"short", ShortForm(R"({"eventName":"Level"})"), Framing::Short, R"({"eventName":"Level"})"},
        {"longest short", ShortForm(std::string(32763, 'a')), Framing::Short, std::string(32763, 'a')},
        {"shortest long", LongForm(std::string(32764, 'b')), Framing::Long, std::string(32764, 'b')},
        {"long", LongForm(big), Framing::Long, big},
        {"no zero bytes", "plain", Framing::Bad, ""},
        {"nothing", "", Framing::Bad, ""},
        {"a long text in the short form", longAsShort, Framing::Bad, ""},
        {"a length that disagrees", wrongLength, Framing::Bad, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportRoutes::Unframed unframed = ReportRoutes::Unframe(c.body);
        EXPECT_EQ(unframed.framing, c.framing);
        EXPECT_EQ(unframed.text, c.text);
    }
}

TEST(ReportRoutes, StoresEveryReportByteForByteAndDumpsThemAsJsonLines)
{
    const std::unique_ptr<ReferenceServer> server = StartStandardServer();
    ASSERT_TRUE(server);
    httplib::Client client("127.0.0.1", server->Port());

    const std::string event = R"({"eventName":"Level","parameters":{"levelId":"3"}})";
    const std::string error = "ErrorCondition:坏了\n";
    // A request that got no reply gives -1, so the status check fails with a readable value
    // instead of dereferencing an empty result.
    const auto post = [&client](const std::string& path, const std::string& body) {
        httplib::Result result = client.Post(path, body, "");
        return result ? result->status : -1;
    };
    EXPECT_EQ(post("/event", ShortForm(event)), 200);
    // 33000 filler bytes push the text past the short form's limit. The error text adds multi-byte
    // characters and a newline, which the dump has to escape to keep one report on one line.
    EXPECT_EQ(post("/MusicError", LongForm(std::string(33000, 'e') + error)), 200);
    // The sender is told 400, yet the report is still stored: it is the third line of the dump
    // below.
    EXPECT_EQ(post("/event", "unframed"), 400);

    std::ostringstream out;
    ASSERT_TRUE(ReportRoutes::DumpEvents(server->Database(), out).Ok());
    std::istringstream lines(out.str());
    std::vector<nlohmann::json> dumped;
    for (std::string line; std::getline(lines, line);)
        dumped.push_back(nlohmann::json::parse(line));
    // This must stop the test on a mismatch, since the checks below index the three entries in the
    // order they were posted.
    ASSERT_EQ(dumped.size(), 3u);
    EXPECT_EQ(dumped[0].at("path"), "/event");
    EXPECT_EQ(dumped[0].at("framing"), "short");
    EXPECT_EQ(dumped[0].at("text"), event);
    // The byte count is that of the body as received, so it includes the four zero bytes that the
    // text leaves out.
    EXPECT_EQ(dumped[0].at("bodyBytes"), event.size() + 4);
    EXPECT_TRUE(dumped[0].at("headers").contains("Host"));
    EXPECT_EQ(dumped[1].at("path"), "/MusicError");
    EXPECT_EQ(dumped[1].at("framing"), "long");
    EXPECT_EQ(dumped[1].at("text"), std::string(33000, 'e') + error);
    EXPECT_EQ(dumped[2].at("framing"), "bad");
    // A body that cannot be unframed has no text to show, so the dump carries its bytes in Base64;
    // this value decodes to "unframed".
    EXPECT_EQ(dumped[2].at("bodyBase64"), "dW5mcmFtZWQ=");

    // The raw bytes are kept as they came, zero bytes and all.
    Result<std::vector<ServerDatabase::Row>> raw
        = server->Database().Query("SELECT body FROM reports WHERE path = '/event' ORDER BY id LIMIT 1");
    ASSERT_TRUE(raw.Ok());
    // Comparing std::string values covers their full length, so a body cut off at its first zero
    // byte would fail here.
    EXPECT_EQ(std::get<std::string>((*raw).at(0).at(0)), ShortForm(event));
    EXPECT_FALSE(server->Database().Query("SELECT text FROM reports").Ok()) << "the body is stored once, not again as text";
}

TEST(ReportRoutes, ADatabaseOfTheFirstSchemaIsParsedOnceAndDumpedWithoutChangingIt)
{
    TempDir folder;
    const std::filesystem::path file = folder / "old.db";
    {
        // What a server of the first schema left: the body and its text, no parsed rows.
        std::unique_ptr<ServerDatabase> old = std::move(ServerDatabase::Open(file).Value());
        ASSERT_TRUE(old->ExecuteScript(R"(
CREATE TABLE schema_versions (owner TEXT PRIMARY KEY NOT NULL, version INTEGER NOT NULL);
INSERT INTO schema_versions VALUES ('reports', 1);
CREATE TABLE reports (id INTEGER PRIMARY KEY AUTOINCREMENT, received_ms INTEGER NOT NULL, path TEXT NOT NULL,
    headers TEXT NOT NULL, body BLOB NOT NULL, framing TEXT NOT NULL, text BLOB NOT NULL);
CREATE INDEX reports_by_path ON reports(path, id);)").Ok());
        const std::string event = R"({"eventName":"SongLevel_Win","userInfo":{"AndroidID":"a"},"parameters":{"LevelId":"4"}})";
        // Three identical events differ only in their time, 1000 to 1002 ms, so they all fall on
        // the same day and the totals can be checked as one sum.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(old->Query("INSERT INTO reports (received_ms, path, headers, body, framing, text) VALUES (?1, '/event', '{}', ?2, 'short', ?3)",
                               {std::int64_t {1000 + i}, ShortForm(event), event})
                            .Ok());
    }
    {
        // Read-only, the dump leaves the schema as it found it.
        Result<std::unique_ptr<ServerDatabase>> reader = ServerDatabase::Open(file, ServerDatabase::OpenOptions {.readOnly = true});
        ASSERT_TRUE(reader.Ok());
        std::ostringstream out;
        ASSERT_TRUE(ReportRoutes::DumpEvents(**reader, out).Ok());
        const std::string dumped = out.str();
        EXPECT_EQ(std::count(dumped.begin(), dumped.end(), '\n'), 3);
        // The event text is itself JSON held in a JSON string, which is why its quotes appear
        // escaped in the dump.
        EXPECT_NE(dumped.find(R"(\"LevelId\":\"4\")"), std::string::npos);
        EXPECT_FALSE((*reader)->Query("DELETE FROM reports").Ok()) << "opened read-only";
    }
    std::unique_ptr<ServerDatabase> upgraded = std::move(ServerDatabase::Open(file).Value());
    // Neither the read-only dump nor opening the file for writing upgrades the schema; it stays at
    // 1 until CreateSchema runs.
    EXPECT_EQ(upgraded->SchemaVersion("reports").Value(), 1);
    ASSERT_TRUE(ReportRoutes::CreateSchema(*upgraded).Ok());
    // The second call must change nothing. If it parsed the old reports again, the count below
    // would exceed 3.
    ASSERT_TRUE(ReportRoutes::CreateSchema(*upgraded).Ok());
    Result<std::vector<ServerDatabase::Row>> parsed
        = upgraded->Query("SELECT COUNT(*), MIN(level), MIN(installation) FROM report_events WHERE name = 'SongLevel_Win'");
    ASSERT_TRUE(parsed.Ok());
    // The level arrives as the string "4" and is stored as the integer 4, while the installation
    // comes from AndroidID.
    EXPECT_EQ(parsed->at(0), (ServerDatabase::Row {std::int64_t {3}, std::int64_t {4}, std::string("a")}));
    // A report parsed a second time (two servers upgrading at once) adds nothing to the totals.
    ASSERT_TRUE(upgraded
                    ->Immediate([](ServerDatabase::Transaction& transaction) {
                        // The id and time match the first old report, so the sum of events must
                        // stay 3 and not become 4.
                        return ReportRoutes::StoreParsed(transaction, 1, 1000, "/event",
                            R"({"eventName":"SongLevel_Win","userInfo":{"AndroidID":"a"},"parameters":{"LevelId":"4"}})");
                    })
                    .Ok());
    Result<std::vector<ServerDatabase::Row>> totals = upgraded->Query("SELECT SUM(events) FROM report_days");
    ASSERT_TRUE(totals.Ok());
    EXPECT_EQ(ServerDatabase::FirstInteger(*totals), 3);
    std::ostringstream out;
    ASSERT_TRUE(ReportRoutes::DumpEvents(*upgraded, out).Ok());
    const std::string dumped = out.str();
    EXPECT_EQ(std::count(dumped.begin(), dumped.end(), '\n'), 3);
}

TEST(ReportRoutes, PurgesWhatIsOlderThanTheRetentionInTheBackground)
{
    TempDir folder;
    const std::filesystem::path file = folder / "reports.db";
    // Taken before the server starts, so it serves both as the base for the report ages and as a
    // lower bound for the time of the purge.
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
    {
        std::unique_ptr<ServerDatabase> database = std::move(ServerDatabase::Open(file).Value());
        ASSERT_TRUE(ReportRoutes::CreateSchema(*database).Ok());
        // One event and one error eleven days old, one of each a day old.
        for (const auto& [id, age, path, text] : std::vector<std::tuple<int, std::int64_t, const char*, std::string>> {
                 {1, 11, "/event", R"({"eventName":"Old","userInfo":{"AndroidID":"a"}})"}, {2, 11, "/MusicError", "\nErrorCondition:old\n"},
                 {3, 1, "/event", R"({"eventName":"New","userInfo":{"AndroidID":"a"}})"}, {4, 1, "/MusicError", "\nErrorCondition:new\n"}}) {
            const std::int64_t at = now - age * kDayMs;
            ASSERT_TRUE(database->Query("INSERT INTO reports (id, received_ms, path, headers, body, framing) VALUES (?1, ?2, ?3, '{}', ?4, 'short')",
                                    {std::int64_t {id}, at, std::string(path), ShortForm(text)})
                            .Ok());
            // Inserting a row directly does not parse it, so StoreParsed is called with the same
            // id and time to fill the parsed tables the purge must also clear.
            ASSERT_TRUE(database
                            ->Immediate([&](ServerDatabase::Transaction& transaction) {
                                return ReportRoutes::StoreParsed(transaction, id, at, path, text);
                            })
                            .Ok());
        }
    }
    ServerOptions options;
    // Port 0 lets the system pick a free port, which Port() then reports to the client.
    options.port = 0;
    options.database = file;
    // Ten days lies between the two ages used, so the reports of eleven days go and those of one
    // day stay.
    options.reportRetentionDays = 10;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(AddStandardModules(**server).Ok());
    ASSERT_TRUE((*server)->Start().Ok());
    httplib::Client client("127.0.0.1", (*server)->Port());
    nlohmann::json status;
    // The purge runs in the background, so the status is polled until a run has been recorded. A
    // missing reply or invalid JSON yields a non-object and another try, and the is_object test
    // must come first because indexing such a value by key is not allowed. The last reply stays in
    // status for the checks below.
    ASSERT_TRUE(PollUntil([&] {
        httplib::Result reply = client.Get("/status");
        status = reply ? nlohmann::json::parse(reply->body, nullptr, false) : nlohmann::json();
        return status.is_object() && status["reportPurge"].is_object() && !status["reportPurge"]["lastRunMs"].is_null();
    }));
    EXPECT_EQ(status["reportPurge"]["retentionDays"], 10);
    // Counts the two old reports, not the parsed rows that went with them.
    EXPECT_EQ(status["reportPurge"]["lastRemoved"], 2);
    EXPECT_GE(status["reportPurge"]["lastRunMs"].get<std::int64_t>(), now);
    EXPECT_GT(status["databaseBytes"].get<std::int64_t>(), 4096);
    ServerDatabase& database = (*server)->Database();
    for (const char* table : {"reports", "report_events", "report_errors"}) {
        SCOPED_TRACE(table);
        Result<std::vector<ServerDatabase::Row>> left = database.Query(fmt::format("SELECT COUNT(*), MIN(received_ms) FROM {}", table));
        ASSERT_TRUE(left.Ok());
        // The reports table keeps one event and one error, while each parsed table holds just one
        // of the two kinds. The string_view makes this compare the characters and not the
        // pointers.
        EXPECT_EQ(std::get<std::int64_t>(left->at(0).at(0)), table == std::string_view("reports") ? 2 : 1);
        EXPECT_GT(std::get<std::int64_t>(left->at(0).at(1)), now - 2 * kDayMs);
    }
    // The day totals and the installations go with them.
    for (const char* sql : {"SELECT COUNT(*) FROM report_days WHERE day < ?1", "SELECT COUNT(*) FROM report_error_days WHERE day < ?1",
             "SELECT COUNT(*) FROM report_active WHERE day < ?1"}) {
        SCOPED_TRACE(sql);
        // Days are numbered as milliseconds since the epoch divided by the length of a day. If
        // today is day 100, the bound is 98: the kept reports are on day 99 and the purged ones
        // were on day 89.
        Result<std::vector<ServerDatabase::Row>> old = database.Query(sql, {(now - 2 * kDayMs) / kDayMs});
        ASSERT_TRUE(old.Ok());
        EXPECT_EQ(ServerDatabase::FirstInteger(*old), 0);
    }
    Result<std::vector<ServerDatabase::Row>> days = database.Query("SELECT COUNT(*) FROM report_days");
    ASSERT_TRUE(days.Ok());
    // One row must remain, for the recent event, which shows that the purge did not simply empty
    // the totals.
    EXPECT_EQ(ServerDatabase::FirstInteger(*days), 1);
}

} // namespace
