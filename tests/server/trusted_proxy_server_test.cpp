// The reference server behind a trusted proxy: a request's client is the one the proxy names,
// for the connection cap and the log, and no one else's word on it is believed.

#include "engine/core/log.h"
#include "server/reference_server.h"
#include "server/route_module.h"
#include "tests/support/wait.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

/// POST /hold answers "held" once the test lets every held request go; GET /who answers the
/// client address the handler was given.
class HoldRoutes final : public RouteModule {
public:
    [[nodiscard]] std::string_view Name() const override { return "hold"; }
    Result<void> Register(httplib::Server& server, ServerContext&) override
    {
        // Counts the request before waiting, under the same lock, so once Arrived() shows 2, two
        // requests are being held. The wait gives up the mutex, which lets further requests in and
        // lets LetGo take it.
        server.Post("/hold", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            ++arrived;
            // The flag is checked before sleeping, so a request that comes after LetGo is answered
            // at once. The 60 s limit lets the handlers finish even if a test fails before it
            // calls LetGo.
            released.wait_for(lock, 60s, [this] { return letGo; });
            response.set_content("held", "text/plain");
        });
        // Sends back the address the server put in the request, which shows whether the proxy or
        // its client was taken for the sender.
        server.Get("/who", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.remote_addr, "text/plain");
        });
        return {};
    }
    [[nodiscard]] int Arrived()
    {
        std::lock_guard lock(mutex);
        return arrived;
    }
    void LetGo()
    {
        {
            // Set under the mutex so that a handler between checking the flag and falling asleep
            // cannot miss the wake-up. It is not set back, so one module holds requests only until
            // the first call.
            std::lock_guard lock(mutex);
            letGo = true;
        }
        released.notify_all();
    }

private:
    // Guards `arrived` and `letGo`, which the server's handler threads and the test's thread
    // share.
    std::mutex mutex;
    std::condition_variable released;
    int arrived = 0;
    bool letGo = false;
};

/// One loopback connection from a given source address (any of 127/8), each wait on it
/// ending after 30 s at most.
class SourceConnection {
public:
    SourceConnection(int port, const char* from)
        : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // The limit holds for each recv, not for a whole reply, so one that trickles in may take
        // longer.
        timeval timeout {30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The source port stays 0, so the kernel picks one and several connections can share an
        // address.
        sockaddr_in source {};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding before connecting sets the address the server sees as its peer. A failure only
        // leaves `connected` false, for the test to check.
        connected = ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0
            && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SourceConnection() { ::close(fd); }
    SourceConnection(const SourceConnection&) = delete;
    SourceConnection& operator=(const SourceConnection&) = delete;

    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the test program. A partly sent request counts as failure.
    bool Send(std::string_view bytes) { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
    /// What arrives until `until` has, the server closes, or 30 s pass.
    std::string ReadUntil(std::string_view until)
    {
        char buffer[4096];
        // Looks at what is already held before waiting, so text that came with an earlier piece is
        // found without another recv. Closing (0) and a timeout (-1) both end the loop, and the
        // caller gets what there is.
        for (ssize_t got; received.find(until) == std::string::npos && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, static_cast<std::size_t>(got));
        return received;
    }
    // Needed between two requests on one connection: `received` keeps growing, and text of the
    // last reply could end the next read too early.
    void Forget() { received.clear(); }

    bool connected = false;

private:
    int fd;
    std::string received;
};

std::string Hold(std::string_view forwardedFor)
{
    return fmt::format("POST /hold HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: {}\r\nContent-Length: 0\r\n\r\n", forwardedFor);
}

std::string Who(std::string_view fields) { return fmt::format("GET /who HTTP/1.1\r\nHost: x\r\n{}\r\n", fields); }

// The server owns the module, so `routes` may be used only while `server` lives.
struct HoldServer {
    std::unique_ptr<ReferenceServer> server;
    HoldRoutes* routes = nullptr;
};

HoldServer StartHoldServer(std::vector<std::string> trustedProxies, int maxPerClient)
{
    ServerOptions options;
    options.port = 0;
    options.trustedProxies = std::move(trustedProxies);
    options.maxConnectionsPerClient = maxPerClient;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    EXPECT_TRUE(server.Ok());
    // Returns a null server, which the tests assert on; ASSERT itself cannot be used in a function
    // that returns a value.
    if (!server)
        return {};
    auto routes = std::make_unique<HoldRoutes>();
    // Taken before the module is moved into the server, as the unique_ptr is null afterwards.
    HoldRoutes* held = routes.get();
    (*server)->AddModule(std::move(routes));
    EXPECT_TRUE((*server)->Start().Ok());
    return {std::move(server.Value()), held};
}

TEST(TrustedProxyServer, CountsAProxysConnectionsForTheClientsTheyCarryWhileTheirRequestsLast)
{
    HoldServer hold = StartHoldServer({"127.0.0.1"}, 2);
    ASSERT_TRUE(hold.server);
    const int port = hold.server->Port();
    LogCapture log;
    // Four connections from the proxy, more than one client may hold: two for one client are
    // under way, a third for it is refused, and another client's goes on.
    std::vector<std::unique_ptr<SourceConnection>> proxied;
    for (const char* client : {"127.0.8.1", "127.0.8.1"}) {
        proxied.push_back(std::make_unique<SourceConnection>(port, "127.0.0.1"));
        ASSERT_TRUE(proxied.back()->connected);
        proxied.back()->Send(Hold(client));
    }
    // Both requests must be in their handlers before the third is sent, or the third might not be
    // the one over the limit of 2.
    ASSERT_TRUE(PollUntil([&] { return hold.routes->Arrived() == 2; }));
    SourceConnection third(port, "127.0.0.1");
    third.Send(Hold("127.0.8.1"));
    EXPECT_NE(third.ReadUntil("\r\n\r\n").find(" 503 "), std::string::npos);
    proxied.push_back(std::make_unique<SourceConnection>(port, "127.0.0.1"));
    proxied.back()->Send(Hold("10.1.1.1, 127.0.8.2"));
    ASSERT_TRUE(PollUntil([&] { return hold.routes->Arrived() == 3; }));

    // Still 2, as the refused third connection does not count.
    EXPECT_EQ(hold.server->OpenConnectionsOf("127.0.8.1"), 2);
    EXPECT_EQ(hold.server->OpenConnectionsOf("127.0.0.1"), 0) << "the proxy is not capped as one client";

    hold.routes->LetGo();
    for (const auto& connection : proxied)
        EXPECT_NE(connection->ReadUntil("held").find(" 200 "), std::string::npos);
    // Answered, the connections count for no one, though they stay open for the next request.
    EXPECT_TRUE(PollUntil([&] { return hold.server->OpenConnectionsOf("127.0.8.1") + hold.server->OpenConnectionsOf("127.0.8.2") == 0; }));
    for (std::size_t i = 0; i < 2; ++i) {
        proxied[i]->Forget();
        proxied[i]->Send(Who("X-Forwarded-For: 127.0.8.3\r\n"));
        EXPECT_NE(proxied[i]->ReadUntil("127.0.8.3").find(" 200 "), std::string::npos) << "another client on the same connection";
    }
    // Polled because the log line may be written after the reply has reached the client.
    EXPECT_TRUE(PollUntil([&] { return log.Contains(LogLevel::Info, "127.0.8.2 POST /hold -> 200"); }));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "127.0.8.1 refused: 503 too many connections"));
    EXPECT_FALSE(log.Contains(LogLevel::Info, "127.0.0.1 POST")) << "every line names the real client";
}

TEST(TrustedProxyServer, BelievesNoForwardedClientFromAnyOtherPeer)
{
    struct Case {
        const char* name;
        std::vector<std::string> trusted;
        const char* from;
        const char* fields;
        const char* client;
    };
    const std::vector<Case> cases {
        {"a client's own header, straight to the server", {"127.0.0.1"}, "127.0.3.4", "X-Forwarded-For: 127.0.0.9\r\n", "127.0.3.4"},
        {"a client's own X-Real-IP", {"127.0.0.1"}, "127.0.3.4", "X-Real-IP: 127.0.0.9\r\n", "127.0.3.4"},
        {"no proxy trusted", {}, "127.0.0.1", "X-Forwarded-For: 127.0.0.9\r\n", "127.0.0.1"},
        {"the trusted proxy", {"127.0.0.1"}, "127.0.0.1", "X-Real-IP: 127.0.0.9\r\n", "127.0.0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A cap of 128 keeps the connection limit out of these cases, and each case gets a server
        // of its own.
        HoldServer hold = StartHoldServer(c.trusted, 128);
        ASSERT_TRUE(hold.server);
        SourceConnection connection(hold.server->Port(), c.from);
        ASSERT_TRUE(connection.connected);
        connection.Send(Who(c.fields));
        // Waits for the expected address. If the server answers with another, the read ends on a
        // timeout or a close and the comparison below fails.
        const std::string reply = connection.ReadUntil(c.client);
        // Compares everything after the blank line, so the body must be the address and nothing
        // more.
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), c.client);
    }
}

/// A client whose connections come straight to a server with a trusted proxy is capped as
/// before: by its own address.
TEST(TrustedProxyServer, CapsAClientThatComesStraightByItsOwnAddress)
{
    HoldServer hold = StartHoldServer({"127.0.0.1"}, 2);
    ASSERT_TRUE(hold.server);
    std::vector<std::unique_ptr<SourceConnection>> direct;
    // These connections send no request at all: one that comes straight from a client counts as
    // soon as it is open, whereas a proxy's counts only while a request is under way.
    for (int i = 0; i < 2; ++i) {
        direct.push_back(std::make_unique<SourceConnection>(hold.server->Port(), "127.0.5.5"));
        ASSERT_TRUE(direct.back()->connected);
    }
    // connect can return before the server has accepted, so the test waits until both are counted.
    ASSERT_TRUE(PollUntil([&] { return hold.server->OpenConnections() == 2; }));
    SourceConnection third(hold.server->Port(), "127.0.5.5");
    third.Send(Who("X-Forwarded-For: 127.0.5.6\r\n"));
    EXPECT_NE(third.ReadUntil("\r\n\r\n").find(" 503 "), std::string::npos);
}

} // namespace
