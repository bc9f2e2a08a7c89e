/*
 * Checks how HttpReport frames a payload, what it puts on the wire and how it limits reports in
 * flight. Frame picks a short or a long layout from the payload's byte length, HttpPost sends the
 * framed bytes through the client thread, and InFlight and Dropped show what became of the posts.
 * Posting returns before the answer arrives, so tests run the client until InFlight reaches zero
 * before reading what the server received.
 */
#include "game/tracking/http_report.h"

#include "engine/core/log.h"

#include "tests/game/net/net_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

TEST(HttpReport, FramesShortAndLongPayloadsByTheirByteLength)
{
    struct Case {
        std::size_t payloadBytes;
        bool longForm;
    };
    // The switch lies between 32763 and 32764 bytes: with the four trailing zero bytes the short
    // form reaches 32767 at most, and one byte more takes the long form.
    for (const Case& c : {Case {0, false}, Case {1, false}, Case {100, false}, Case {32763, false}, Case {32764, true},
             Case {40000, true}}) {
        SCOPED_TRACE(c.payloadBytes);
        const std::string payload(c.payloadBytes, 'x');
        const std::string body = HttpReport::Frame(payload);
        if (!c.longForm) {
            ASSERT_EQ(body.size(), c.payloadBytes + 4);
            EXPECT_EQ(body.substr(0, c.payloadBytes), payload);
            EXPECT_EQ(body.substr(c.payloadBytes), std::string(4, '\0'));
            continue;
        }
        ASSERT_EQ(body.size(), c.payloadBytes + 8);
        // The length in the header covers the whole body, that is 6 header bytes, the payload and
        // 2 closing zeros, and is written with the highest byte first. For 40000 bytes it is
        // 40008, or 9C48 in hex.
        const std::size_t total = c.payloadBytes + 8;
        const std::string head {'\0', '\0', static_cast<char>(total >> 24), static_cast<char>((total >> 16) & 0xFF),
            static_cast<char>((total >> 8) & 0xFF), static_cast<char>(total & 0xFF)};
        EXPECT_EQ(body.substr(0, 6), head);
        EXPECT_EQ(body.substr(6, c.payloadBytes), payload);
        EXPECT_EQ(body.substr(6 + c.payloadBytes), std::string(2, '\0'));
    }
    // 40000 bytes: 00 00 | 00 00 9C 48 | payload | 00 00.
    EXPECT_EQ(HttpReport::Frame(std::string(40000, 'a')).substr(0, 6), std::string("\0\0\0\0\x9C\x48", 6));

    // Counted in bytes, not characters: 10922 three-byte characters are 32766 bytes.
    std::string wide;
    // 32766 bytes is past the limit although 10922 characters is far below it, so eight extra
    // bytes here prove that bytes are counted.
    for (int i = 0; i < 10922; ++i)
        wide += "歌";
    ASSERT_EQ(wide.size(), 32766u);
    EXPECT_EQ(HttpReport::Frame(wide).size(), 32774u);
    EXPECT_EQ(HttpReport::Frame("歌").size(), 7u);
}

TEST(HttpReport, PostsTheFramedBytesWithNoContentTypeOrExpect)
{
    ReplyServer server;
    server.Start();
    ClientThread client;
    HttpReport report(client.http, server.Url("/event"));
    const std::string big(40000, 'z');

    report.HttpPost("{\"eventName\":\"Level\"}");
    report.HttpPost(big);
    ASSERT_TRUE(client.RunUntil([&] { return report.InFlight() == 0; }));

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& request : seen) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/event");
        EXPECT_FALSE(request.headers.contains("Content-Type"));
        EXPECT_FALSE(request.headers.contains("Expect"));
    }
    std::vector<std::string> bodies {seen[0].body, seen[1].body};
    // The two posts may arrive in either order, so they are sorted by size before being compared.
    std::sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    EXPECT_EQ(bodies[0], HttpReport::Frame("{\"eventName\":\"Level\"}"));
    EXPECT_EQ(bodies[1], HttpReport::Frame(big));
}

TEST(HttpReport, DropsReportsPastTheCapWhileTheEndpointIsSilent)
{
    // A server that never answers: reports stay in flight until their time-out.
    ReplyServer server;
    std::atomic<bool> release = false;
    server.SetAnswer([&release](const httplib::Request&, httplib::Response& response) {
        // Held until the test ends, within the server's own patience.
        PollUntil([&release] { return release.load(); }, {}, std::chrono::seconds(30));
        response.status = 200;
    });
    server.Start();
    ClientThread client;
    // The cap of 2 lets the first two posts occupy both places; the other three of the five are
    // dropped at once, not queued.
    HttpReport report(client.http, server.Url("/event"), 2);
    report.timeOut = 1000;
    LogCapture log;

    for (int i = 0; i < 5; ++i)
        report.HttpPost("event");
    EXPECT_EQ(report.Dropped(), 3);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "3 dropped so far"));
    // Past their time-out the two in flight are given up and new reports go again.
    ASSERT_TRUE(client.RunUntil([&] { return report.InFlight() == 0; }));
    // Giving up on a silent endpoint must not be logged as an error: ErrorReport turns logged
    // errors into reports, so a time-out could breed another one.
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    // The handler is released before the next post so that this one gets an answer. Dropped
    // staying at 3 shows that the timed-out reports gave their places back.
    release = true;
    report.HttpPost("event");
    EXPECT_EQ(report.Dropped(), 3);
    EXPECT_TRUE(client.RunUntil([&] { return report.InFlight() == 0; }));
}
