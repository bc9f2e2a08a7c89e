/*
 * Checks that errors written to the log become posted reports, and which of them are held back.
 * Nothing calls the reporter directly: a test logs through Log::Error, and the live ErrorReport
 * picks the line up, applies its switch, its duplicate check and its minimum interval, and posts
 * the text to a local server. Sends are counted from the log line each one leaves, or read from
 * the requests the server received. Time comes from a manual clock, so intervals are exact.
 */
#include "game/tracking/error_report.h"

#include "tests/game/net/net_fixture.h"
#include "tests/game/tracking/tracking_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The prefix of the log line that marks a report as sent; SentCount relies on it, so the two must
// change together.
constexpr std::string_view kSentLine = "错误日志汇报:";

std::size_t SentCount(const LogCapture& log)
{
    std::size_t count = 0;
    for (const auto& line : log.Lines())
        count += line.message.starts_with(kSentLine) ? 1 : 0;
    return count;
}

// The reporter is built in the constructor body because the server must be started before its
// address is asked for. It is declared last and so destroyed first, while the client, clock,
// switch and counter its services refer to are still alive.
struct ReporterFixture {
    ReporterFixture()
    {
        server.Start();
        // The switch is passed as a function, not a value, so a test can flip it while the
        // reporter is running.
        report.emplace(ErrorReport::Services {client.http, server.Url("/MusicError"), clock, [this] { return enabled; },
            [this] {
                ++userInfoReads;
                return ErrorReport::UserInfo("com.songquiz.game", "1.0.0", "", "", "");
            }});
    }

    ReplyServer server;
    ClientThread client;
    ManualWallClock clock;
    bool enabled = true;
    int userInfoReads = 0;
    LogCapture log;
    std::optional<ErrorReport> report;
};

} // namespace

// The interval is counted from the last report sent, not from the last error. In the steady
// stream, s1 at 60 ms is held, s2 at 120 ms goes, s3 at 180 ms is only 60 ms after s2 and is held,
// and s4 at 240 ms goes.
TEST(ErrorReport, SendsEachDistinctErrorOnceAndOnePerIntervalFromTheLastSend)
{
    struct Step {
        std::chrono::milliseconds after; // since the step before
        const char* message;
        bool sent;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases {
        {"a burst 50 ms apart sends its first error; a new one 200 ms on goes",
            {{0ms, "first", true}, {50ms, "second", false}, {200ms, "third", true}}},
        {"the same message a minute later is not sent again", {{0ms, "again", true}, {60s, "again", false}}},
        // Empty stack traces are all alike: a different message must still go.
        {"different messages with empty stack traces", {{0ms, "one", true}, {1s, "two", true}, {1s, "three", true}}},
        // Errors every 60 ms: each one that comes 100 ms after the last report sent goes, so a
        // steady stream is never silenced.
        {"a steady stream lets one through per interval",
            {{0ms, "s0", true}, {60ms, "s1", false}, {60ms, "s2", true}, {60ms, "s3", false}, {60ms, "s4", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reporter for each case, since it remembers the messages it has sent and when it
        // last sent.
        ReporterFixture fixture;
        std::size_t expected = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.message);
            fixture.clock.Advance(step.after);
            Log::Error(step.message);
            expected += step.sent ? 1 : 0;
            EXPECT_EQ(SentCount(fixture.log), expected);
        }
        // The user information is fetched for the first report and reused, so even three reports
        // read it once.
        EXPECT_EQ(fixture.userInfoReads, expected > 0 ? 1 : 0);
    }
}

TEST(ErrorReport, OnlyErrorsWhileSwitchedOnAndPostsTheReportText)
{
    ReporterFixture fixture;
    // An error logged while the switch is off is lost, not queued: the server later sees one
    // request, and the user information has not been read.
    fixture.enabled = false;
    Log::Error("before the config");
    fixture.enabled = true;
    Log::Warning("only a warning");
    Log::Info("only information");
    EXPECT_EQ(SentCount(fixture.log), 0u);
    EXPECT_EQ(fixture.userInfoReads, 0);

    Log::Error("level data \"7\" is broken");
    ASSERT_TRUE(fixture.client.RunUntil([&] { return fixture.report->Poster().InFlight() == 0; }));
    const auto seen = fixture.server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    // Empty identifiers keep their lines, and the stack trace follows its label without a colon,
    // so an empty trace leaves the bare label. The time is the manual clock's starting value.
    const std::string expected = HttpReport::Frame(
        "APPIdentifier:com.songquiz.game\nAppVersion:1.0.0\nUDID:\nIDFA:\nIMEI:\nTime:2026/01/01 00:00:00\n"
        "ErrorCondition:level data \"7\" is broken\nErrorStackTrace\n");
    for (const auto& request : seen) {
        EXPECT_EQ(request.path, "/MusicError");
        EXPECT_EQ(request.body, expected);
    }
}

TEST(ErrorReport, ErrorsFromManyThreadsAreEachSentAtMostOnce)
{
    ReporterFixture fixture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // t * 50 is a multiple of 10, so each of the four threads runs through the same ten
            // messages, and 200 errors compete over both the duplicate check and the interval.
            for (int i = 0; i < 50; ++i)
                Log::Error("worker error {}", (t * 50 + i) % 10);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The clock stands still: the first report holds every other one back.
    EXPECT_EQ(SentCount(fixture.log), 1u);
}

TEST(ErrorReport, TheReportIsUtf8ACharacterCutShortIsDroppedWhole)
{
    const std::string server = "服务器"; // three characters of three bytes each
    struct Case {
        std::string condition;
        std::string stackTrace;
        std::string sentCondition;
        std::string sentStackTrace;
    };
    // Two different repairs. A character whose last bytes are missing is dropped: 8 bytes hold two
    // characters and two bytes of the third, so two remain, and the same applies in mid-text and
    // in the stack trace. Bytes that can never form a character are replaced one by one with
    // U+FFFD (EF BF BD), so the overlong pair gives two marks and the surrogate three.
    const std::vector<Case> cases {
        {server, "", server, ""},
        {server.substr(0, 8), "", "服务", ""},
        {server.substr(0, 7), "at " + server.substr(0, 4), "服务", "at 服"},
        {server.substr(0, 4) + "!" + server.substr(6), "", "服!器", ""},
        {"bad \xFF byte", "", "bad \xEF\xBF\xBD byte", ""},
        {"overlong \xC0\xAF, surrogate \xED\xA0\x80", "", "overlong \xEF\xBF\xBD\xEF\xBF\xBD, surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        {"emoji \xF0\x9F\x8E\xB5 and cut \xF0\x9F\x8E", "", "emoji \xF0\x9F\x8E\xB5 and cut ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.condition));
        const std::string text = ErrorReport::ReportText("UDID:x", "2026/01/01 00:00:00", c.condition, c.stackTrace);
        EXPECT_EQ(text,
            "UDID:x\nTime:2026/01/01 00:00:00\nErrorCondition:" + c.sentCondition + "\nErrorStackTrace" + c.sentStackTrace
                + "\n");
        EXPECT_NO_THROW((void)nlohmann::json(text).dump()) << "the JSON writer takes only valid UTF-8";
    }

    // On the wire: a logged error quoting a reply shortened in the middle of a character.
    ReporterFixture fixture;
    // Five bytes are one whole character and two bytes of the next, so just the first may reach
    // the server.
    Log::Error("reply cut: " + server.substr(0, 5));
    ASSERT_TRUE(fixture.client.RunUntil([&] { return fixture.report->Poster().InFlight() == 0; }));
    const auto seen = fixture.server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].body.find("ErrorCondition:reply cut: 服\nErrorStackTrace\n"), std::string::npos) << seen[0].body;
}
