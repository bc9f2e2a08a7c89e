/*
 * Drives a message transport over real HTTP on loopback and checks what it sends, queues and
 * reports. A send goes out through the client's HTTP object, its completion waits in the
 * dispatcher, and a frame drains it on the test's thread. After that a good reply can be taken
 * from the transport's queue, while a failure shows up in the error hook or callback. Nothing
 * arrives unless frames run, so the tests poll with RunUntil or hold replies back with
 * DeliverAfter. The byte buffer test needs no network.
 */
#include "game/net/message_transport.h"

#include "tests/engine/net/test_certificate.h"
#include "tests/game/net/net_fixture.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

/// The time-out of requests that are meant to be answered: a loaded machine answers late.
constexpr int kReplyTimeoutMs = static_cast<int>(std::chrono::milliseconds(kRealWaitLimit).count());

MessageTransport::Options GameServerOptions()
{
    return MessageTransport::Options {
        .name = "game server",
        .gamePackage = [] { return std::string("com.songquiz.game"); },
        .deviceUdid = [] { return std::string("udid-1"); },
    };
}

TEST(ByteBuffer, WritesShortsHighByteFirstAndReadsWhatIsThere)
{
    ByteBuffer buffer(1);
    // Four bytes end up in a buffer constructed with 1, so that argument does not cap the content.
    buffer.PutShort(0x1234);
    buffer.Put("abc", 2);
    ASSERT_EQ(buffer.Bytes(), (std::vector<char> {0x12, 0x34, 'a', 'b'}));

    // Position 2 skips the two bytes of the short, so the read starts at 'a'. The size of the
    // string passed to Get, here 3, is how much it asks for.
    buffer.SetPosition(2);
    std::string out = "xyz";
    buffer.Get(out);
    EXPECT_EQ(out, "abz"); // two bytes remained; the third is left as it was
}

TEST(MessageTransport, PostsThePayloadWithFourZeroBytesAndTheIdentityHeaders)
{
    ReplyServer server;
    server.SetAnswer([](const httplib::Request&, httplib::Response& response) { response.set_content("{}", "application/json"); });
    server.Start();
    ClientThread client;
    MessageTransport transport(client.http, GameServerOptions());

    transport.SendMessage(server.Url("/redpacket/rank"), "GCData_Rank", "{}", kReplyTimeoutMs);
    ASSERT_TRUE(client.RunUntil([&] { return transport.HasBufferedMessage(); }));

    // Requests returns a copy taken under the server's lock, so it can be read while the server
    // thread is still running.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/redpacket/rank");
    // The length 6 (two characters plus four zeros) must be given, because a string built from the
    // bare literal would end at the first zero byte.
    EXPECT_EQ(requests[0].body, std::string("{}\0\0\0\0", 6));
    // A missing header gives a marker instead of an empty string, so the Content-Type check can
    // tell "not sent" from "sent empty".
    const auto header = [&](const char* name) {
        const auto found = requests[0].headers.find(name);
        return found == requests[0].headers.end() ? std::string("<absent>") : found->second;
    };
    EXPECT_EQ(header("gamePackage"), "com.songquiz.game");
    EXPECT_EQ(header("deviceudid"), "udid-1");
    EXPECT_EQ(header("Content-Type"), "<absent>");
    const Message message = transport.GetBufferedMessage();
    EXPECT_EQ(message.mType, "GCData_Rank");
    EXPECT_EQ(message.mPayload, "{}");
}

TEST(MessageTransport, OnlyANonEmpty200ReplyIsQueuedAndOnlyFailuresReachTheErrorHook)
{
    TempDir folder;
    TestCertificate certificate;
    ASSERT_TRUE(certificate.Make(folder.Path()));

    struct Case {
        const char* name;
        int status;
        std::string body;
        // How long the server sleeps before it answers; a value above zero also shortens the
        // client's time-out below.
        std::chrono::milliseconds delay;
        bool tls;
        // Sends the request to the reserved port instead of the running server.
        bool refused;
        std::size_t messages;
        int hookCalls;
        bool notFound = false; // also told as "what was asked for is not there"
    };
    const std::string large(3000, 'x');
    const ReservedPort refusing;
    const Case cases[] = {
        {"200 with a body", 200, "{\"a\":1}", 0ms, false, false, 1, 0},
        {"200 of 3000 bytes", 200, large, 0ms, false, false, 1, 0},
        {"200 empty", 200, "", 0ms, false, false, 0, 0},
        {"204", 204, "", 0ms, false, false, 0, 0},
        {"404", 404, "missing", 0ms, false, false, 0, 1, true},
        {"400", 400, "bad request", 0ms, false, false, 0, 1},
        {"500", 500, "broken", 0ms, false, false, 0, 1},
        {"time-out", 200, "{}", 1500ms, false, false, 0, 1},
        {"refused connection", 200, "{}", 0ms, false, true, 0, 1},
        {"untrusted certificate", 200, "{}", 0ms, true, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches construct the server in place. It could not be moved, since it holds a
        // mutex and its handlers capture its address.
        ReplyServer server = c.tls
            ? ReplyServer(std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(), certificate.key.c_str()), "https")
            : ReplyServer();
        server.SetAnswer([&c](const httplib::Request&, httplib::Response& response) {
            if (c.delay > 0ms)
                std::this_thread::sleep_for(c.delay);
            response.status = c.status;
            response.set_content(c.body, "text/plain");
        });
        server.Start();
        ClientThread client; // no extra CA bundle: the test certificate is not trusted
        MessageTransport::Options options = GameServerOptions();
        // Declared before the transport, whose options capture it by reference, so that it
        // outlives the transport.
        std::vector<std::string> notFound;
        options.notFound = [&](const std::string& type, const std::string& payload) {
            notFound.push_back(type + " " + payload);
        };
        MessageTransport transport(client.http, std::move(options));
        int hookCalls = 0;
        transport.SetErrorHook([&] { ++hookCalls; });

        // The slow case waits 300 ms for an answer that takes 1500 ms, so it times out; the others
        // get the long limit so that a busy machine does not fail them.
        const int timeout = c.delay > 0ms ? 300 : kReplyTimeoutMs;
        transport.SendMessage(c.refused ? refusing.Url("/rank") : server.Url("/rank"), "GCData_Rank", R"({"rankType":1})", timeout);
        // Waits for the request to end, not for a message, because most cases queue none. The
        // extra frame then delivers anything still in the dispatcher before the counts are read.
        ASSERT_TRUE(client.RunUntil([&] { return client.http.Pending() == 0; }));
        client.Frame();

        std::size_t messages = 0;
        std::string payload;
        // Empties the queue instead of taking one message, so a reply queued twice would count as
        // 2 and fail.
        while (transport.HasBufferedMessage()) {
            payload = transport.GetBufferedMessage().mPayload;
            ++messages;
        }
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(hookCalls, c.hookCalls);
        // The 404 case must report exactly once, with the type and payload that were sent; a 400
        // or 500 must leave the list empty.
        EXPECT_EQ(notFound, c.notFound ? std::vector<std::string> {R"(GCData_Rank {"rankType":1})"} : std::vector<std::string> {});
        if (c.messages == 1) {
            EXPECT_EQ(payload, c.body);
        }
    }
}

TEST(MessageTransport, TwoRepliesOfOneFrameAreBothQueuedOldestFirst)
{
    ReplyServer server;
    server.SetAnswer([](const httplib::Request& request, httplib::Response& response) {
        // Echoing the path lets the payload show which request a reply belongs to.
        response.set_content(request.path, "text/plain");
    });
    server.Start();
    ClientThread client;
    MessageTransport transport(client.http, GameServerOptions());

    // No frame runs during either wait, so the first completion is already in the dispatcher
    // before the second request is sent. That fixes the order, and the single frame afterwards
    // delivers both.
    ASSERT_TRUE(client.DeliverAfter([&] { transport.SendMessage(server.Url("/first"), "GCData_A", "{}", kReplyTimeoutMs); }));
    ASSERT_TRUE(client.DeliverAfter([&] { transport.SendMessage(server.Url("/second"), "GCData_B", "{}", kReplyTimeoutMs); }));
    client.Frame();

    ASSERT_TRUE(transport.HasBufferedMessage());
    EXPECT_EQ(transport.GetBufferedMessage().mPayload, "/first");
    ASSERT_TRUE(transport.HasBufferedMessage());
    EXPECT_EQ(transport.GetBufferedMessage().mType, "GCData_B");
    EXPECT_FALSE(transport.HasBufferedMessage());
}

TEST(MessageTransport, ErrorHooksAreReplacedChainedOrNotUsedAsTheOptionsSay)
{
    struct Case {
        const char* name;
        MessageTransport::ErrorHookMode mode;
        bool reportErrors;
        int firstHookCalls;
        int secondHookCalls;
    };
    const Case cases[] = {
        {"game server: a new hook replaces the old", MessageTransport::ErrorHookMode::Replace, true, 0, 1},
        {"cash server: hooks are chained", MessageTransport::ErrorHookMode::Chain, true, 1, 1},
        {"reports: failures reach only the callback", MessageTransport::ErrorHookMode::Replace, false, 0, 0},
    };
    const ReservedPort refusing;
    const std::string refused = refusing.Url("/rank");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientThread client;
        MessageTransport::Options options;
        options.name = "t";
        options.reportErrors = c.reportErrors;
        options.hookMode = c.mode;
        MessageTransport transport(client.http, options);
        int first = 0;
        int second = 0;
        transport.SetErrorHook([&] { ++first; });
        // The second registration is what separates the modes: Replace leaves counts of 0 and 1,
        // Chain gives 1 and 1, and with reportErrors off both stay 0.
        transport.SetErrorHook([&] { ++second; });
        std::optional<HTTPResponse> heard;
        transport.Post(refused, "{}", 5000, [&](const HTTPResponse& response) { heard = response; });
        // The hook counts are read after this without another frame, so the hooks must have run by
        // the end of the frame that called the callback.
        ASSERT_TRUE(client.RunUntil([&] { return heard.has_value(); }));
        // A refused connection has no HTTP status, so the response carries this code and an error
        // text instead.
        EXPECT_EQ(heard->statusCode, HTTPResponse::ERR_EXCEPTION);
        EXPECT_FALSE(heard->error.empty());
        EXPECT_EQ(first, c.firstHookCalls);
        EXPECT_EQ(second, c.secondHookCalls);
    }
}

} // namespace
