/*
 * Drives a ReferenceServer over loopback and checks its routes, limits, deadlines, log and TLS.
 * The helpers create a server, add one module and start it, in that order, then hand ownership to
 * the test. EchoRoutes and QuickRoutes have handlers whose replies tell the size of the body or
 * the kind of thread that answered. RawConnection sends what an ordinary client would not, such as
 * unfinished or pipelined requests, and Statuses picks the codes out of the bytes that return.
 * Connections are counted on the server's side, so tests wait for a count with AwaitConnections
 * before they rely on it.
 */
#include "server/reference_server.h"

#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "server/config_routes.h"
#include "server/connection_gate.h"
#include "server/route_module.h"
#include "server/server_database.h"
#include "tests/engine/net/test_certificate.h"
#include "tests/support/raw_exchange.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The first record mixes the forms an address can take: a full URL, a bare path, the ${serverHost}
// placeholder and a scheme the server leaves alone. ${adAppKey} is a placeholder the server must
// pass on as it is.
nlohmann::ordered_json SampleDocument()
{
    return nlohmann::ordered_json::parse(R"({
        "configs": [
            {"userLabel": "UserA", "labelRatio": 100,
             "serverURL": [{"urls": ["http://old.example:9999/redpacket", "/redpacket2", "${serverHost}/third", "ftp://x/y"]},
                           {"urls": ["https://second.example/game"]}],
             "redPacketConfig": {"redPacketServerUrl": ["https://cash.example/cash/"]},
             "adConfigs": [{"adID": "uparpu", "appKey": "${adAppKey}"}]}
        ],
        "privacy": "${serverHost}/privacy.html"
    })");
}

// Port 0 asks the system for a free port, which keeps tests from colliding; they read the real one
// from Port().
ServerOptions LoopbackOptions()
{
    ServerOptions options;
    options.port = 0;
    return options;
}

// A failed Create gives null, while a failed Start is recorded as a test failure and the server is
// still returned. EXPECT is used since ASSERT cannot return from a function with a value.
std::unique_ptr<ReferenceServer> StartServer(ServerOptions options, nlohmann::ordered_json document = SampleDocument())
{
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(std::move(options));
    EXPECT_TRUE(server.Ok()) << server.GetError().message;
    if (!server)
        return nullptr;
    // The second argument is the path under which the document will be served.
    Result<std::unique_ptr<ConfigRoutes>> config = ConfigRoutes::FromDocument(std::move(document), "/config/GameConfig.json");
    EXPECT_TRUE(config.Ok());
    (*server)->AddModule(std::move(config.Value()));
    Result<void> started = (*server)->Start();
    EXPECT_TRUE(started.Ok()) << (started ? "" : started.GetError().message);
    return std::move(server.Value());
}

/// Sends raw bytes on a fresh connection and returns the status line that comes back (empty
/// when none comes within a second).
std::string RawStatusLine(int port, std::string_view bytes)
{
    const std::string reply = RawExchange(port, bytes, std::chrono::seconds(1), "\r\n");
    // Without a line end, find gives npos and substr keeps the whole reply, so an empty reply
    // stays empty.
    return reply.substr(0, reply.find("\r\n"));
}

/// POST /echo answers with the size of the body it was given.
class EchoRoutes final : public RouteModule {
public:
    [[nodiscard]] std::string_view Name() const override { return "echo"; }
    Result<void> Register(httplib::Server& server, ServerContext&) override
    {
        // The handler sees the body after its framing is removed, so the number it returns is the
        // same for a sized and a chunked request.
        server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::to_string(request.body.size()), "text/plain");
        });
        return {};
    }
};

// Follows the same steps as StartServer, but with the echo route in place of the configuration.
std::unique_ptr<ReferenceServer> StartEchoServer(ServerOptions options)
{
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(std::move(options));
    EXPECT_TRUE(server.Ok());
    if (!server)
        return nullptr;
    (*server)->AddModule(std::make_unique<EchoRoutes>());
    EXPECT_TRUE((*server)->Start().Ok());
    return std::move(server.Value());
}

/// POST /quick, a quick route: it answers "here:BODY" on the thread that read the request,
/// except for the body "wait", which it hands to a worker, where it answers "worker:wait".
class QuickRoutes final : public RouteModule {
public:
    [[nodiscard]] std::string_view Name() const override { return "quick"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override
    {
        // The route is named twice: this entry marks it as quick, and the Post call below supplies
        // its handler. The two must agree on method and path.
        context.quickRoutes.push_back({"POST /quick", {}});
        server.Post("/quick", [](const httplib::Request& request, httplib::Response& response) {
            // For "wait" the handler runs twice. On the reading thread HandToWorker() returns true
            // and the handler leaves; on the worker it returns false and the handler goes on to
            // the real answer.
            if (request.body == "wait" && ConnectionGate::HandToWorker()) {
                // Written on purpose, so that a test can check that a reply made before handing on
                // is never sent.
                response.set_content("dropped", "text/plain");
                return;
            }
            // A body of "wait" gets this far only when HandToWorker() returned false, so the body
            // alone tells which thread this is.
            const bool onWorker = request.body == "wait";
            response.set_content((onWorker ? "worker:" : "here:") + request.body, "text/plain");
        });
        return {};
    }
};

std::unique_ptr<ReferenceServer> StartQuickServer()
{
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(LoopbackOptions());
    EXPECT_TRUE(server.Ok());
    if (!server)
        return nullptr;
    (*server)->AddModule(std::make_unique<QuickRoutes>());
    EXPECT_TRUE((*server)->Start().Ok());
    return std::move(server.Value());
}

// extraHeaders goes in as it stands, so a header passed there must bring its own "\r\n". The
// length is taken from the body: "wait" gives "Content-Length: 4".
std::string QuickRequest(std::string_view body, std::string_view extraHeaders = "")
{
    return fmt::format("POST /quick HTTP/1.1\r\nHost: x\r\n{}Content-Length: {}\r\n\r\n{}", extraHeaders, body.size(), body);
}

/// Waits (up to a generous limit) until the server holds `count` connections.
bool AwaitConnections(const ReferenceServer& server, int count)
{
    // Compares for equality, so it waits for connections to close as well as to open. It returns
    // false when the limit passes first.
    return PollUntil([&] { return server.OpenConnections() == count; });
}

/// One loopback connection driven byte by byte; every wait on it ends after 30 s at most.
class RawConnection {
public:
    // A constructor cannot use ASSERT, so the outcome is left in `connected` for the test to
    // check.
    explicit RawConnection(int port)
        : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Applied to both directions before connecting, so a silent server makes a test fail
        // instead of hanging.
        timeval timeout {30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd); }
    // A copy would close the same descriptor twice.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Returns false once the connection can take no more, either because the peer closed it or
    // because the send timed out.
    bool Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing
            // to a closed connection into an error; without it SIGPIPE would end the whole test
            // process.
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    /// What the server sends until it closes the connection; `closed` says whether it did.
    std::string ReadToEnd(bool* closed = nullptr)
    {
        std::string reply;
        char buffer[4096];
        ssize_t got = 0;
        // recv() returns 0 when the peer closes in order and a negative number on an error or
        // after the timeout; both end the loop.
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<std::size_t>(got));
        // A reset counts as closed too, since a server that closes with unread input may cause
        // one. A timeout sets another errno and gives false.
        if (closed)
            *closed = got == 0 || (got < 0 && errno == ECONNRESET);
        return reply;
    }

    // Lends the descriptor, so that a test can shut the socket down while another thread is
    // sending; the object still closes it.
    [[nodiscard]] int Handle() const { return fd; }

    bool connected = false;

private:
    int fd;
};

/// The status codes of the replies in `bytes`, in order.
std::vector<int> Statuses(const std::string& bytes)
{
    std::vector<int> statuses;
    // "HTTP/1.1 " is nine characters long, so the code is the three characters from at + 9:
    // "HTTP/1.1 404 Not Found" gives 404. The search covers bodies too, so a test body must not
    // contain that text.
    for (std::size_t at = bytes.find("HTTP/1.1 "); at != std::string::npos; at = bytes.find("HTTP/1.1 ", at + 1))
        statuses.push_back(std::stoi(bytes.substr(at + 9, 3)));
    return statuses;
}

// Checks that addresses in the document are turned to the server's own origin, so that a game
// which reads it sends its later requests here.
TEST(ReferenceServer, ServesTheConfigDocumentUnderItsOwnOrigin)
{
    std::unique_ptr<ReferenceServer> server = StartServer(LoopbackOptions());
    ASSERT_TRUE(server);
    const std::string& origin = server->Origin();
    EXPECT_EQ(origin, fmt::format("http://127.0.0.1:{}", server->Port()));

    httplib::Client client("127.0.0.1", server->Port());
    auto reply = client.Get("/config/GameConfig.json?version=1.0.0&t=1767225600000");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-store");
    const nlohmann::json served = nlohmann::json::parse(reply->body);
    const nlohmann::json& record = served["configs"][0];
    EXPECT_EQ(record["serverURL"][0]["urls"],
        nlohmann::json({origin + "/redpacket", origin + "/redpacket2", origin + "/third", "ftp://x/y"}));
    EXPECT_EQ(record["serverURL"][1]["urls"], nlohmann::json({origin + "/game"}));
    EXPECT_EQ(record["redPacketConfig"]["redPacketServerUrl"], nlohmann::json({origin + "/cash/"}));
    EXPECT_EQ(served["privacy"], origin + "/privacy.html");
    EXPECT_EQ(record["adConfigs"][0]["appKey"], "${adAppKey}") << "the game's own settings are left to the game";

    // With the first request this makes two fetches for version 1.0.0 and one for 0.9. The
    // differing "t" does not split the count.
    ASSERT_TRUE(client.Get("/config/GameConfig.json?version=1.0.0&t=1767225600001"));
    ASSERT_TRUE(client.Get("/config/GameConfig.json?version=0.9"));
    EXPECT_EQ(ConfigRoutes::FetchCount(server->Database(), "1.0.0"), 2);
    EXPECT_EQ(ConfigRoutes::FetchCount(server->Database(), "0.9"), 1);
}

TEST(ReferenceServer, RefusesDocumentsWithoutRecords)
{
    TempDir folder;
    // Returns the path, so a case can create its file where it names it. The temporary stream has
    // closed the file by then.
    const auto write = [&](const char* name, std::string_view text) {
        std::ofstream(folder / name) << text;
        return folder / name;
    };
    struct Case {
        std::filesystem::path file;
        const char* mentions;
    };
    // Each file gets one step further than a simpler check would notice: unreadable, not JSON,
    // JSON but no object, an object without records, an empty list, and a record that is no
    // object. A missing list and an empty one share a message.
    for (const Case& c : {Case {folder / "absent.json", "cannot read"}, Case {write("html.json", "<html></html>"), "not valid JSON"},
             Case {write("array.json", "[1]"), "not a JSON object"}, Case {write("none.json", "{}"), "no \"configs\""},
             Case {write("empty.json", R"({"configs": []})"), "no \"configs\""},
             Case {write("numbers.json", R"({"configs": [1]})"), "not an object"}}) {
        SCOPED_TRACE(c.file.filename().string());
        Result<std::unique_ptr<ConfigRoutes>> routes = ConfigRoutes::Load(c.file, "/config/GameConfig.json");
        ASSERT_FALSE(routes.Ok());
        EXPECT_NE(routes.GetError().message.find(c.mentions), std::string::npos) << routes.GetError().message;
    }
}

TEST(ReferenceServer, AnswersBadRequestsWith400AndKeepsServing)
{
    ServerOptions options = LoopbackOptions();
    // Small enough for a short test body to pass it, yet roomy for the ordinary requests made
    // here.
    options.maxRequestBytes = 1024;
    std::unique_ptr<ReferenceServer> server = StartServer(options);
    ASSERT_TRUE(server);
    LogCapture log;

    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    // The oversized case announces 5,000,000 bytes but sends 2,048, so the server has to answer
    // without waiting for the rest. The binary case gives its length of 15 because it contains
    // zero bytes; a plain literal would end at the first of them and keep four.
    for (const Case& c : {Case {"garbage request line", "GARBAGE\r\n\r\n", " 400 "},
             Case {"no HTTP version", "GET /status\r\n\r\n", " 400 "},
             Case {"oversized body", "POST /status HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\n" + std::string(2048, 'x'), " 400 "},
             Case {"binary junk", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), " 400 "},
             Case {"unknown path", "GET /nothing/here HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", " 404 "}}) {
        SCOPED_TRACE(c.name);
        const std::string statusLine = RawStatusLine(server->Port(), c.request);
        EXPECT_NE(statusLine.find(c.status), std::string::npos) << statusLine;
    }
    httplib::Client client("127.0.0.1", server->Port());
    // The same limit met through an ordinary client: 4,096 bytes against the 1,024 allowed.
    auto oversized = client.Post("/config/GameConfig.json", std::string(4096, '{'), "application/json");
    ASSERT_TRUE(oversized);
    EXPECT_EQ(oversized->status, 400);
    auto status = client.Get("/status");
    ASSERT_TRUE(status) << "the server stopped answering";
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(nlohmann::json::parse(status->body)["modules"], nlohmann::json({"config"}));
}

TEST(ReferenceServer, LogsOneLinePerRequest)
{
    std::unique_ptr<ReferenceServer> server = StartServer(LoopbackOptions());
    ASSERT_TRUE(server);
    // Made after the server has started, so lines from the start are not counted with those of the
    // requests.
    LogCapture log;
    httplib::Client client("127.0.0.1", server->Port());
    ASSERT_TRUE(client.Get("/status"));
    ASSERT_TRUE(client.Get("/config/GameConfig.json"));
    ASSERT_TRUE(client.Get("/missing"));
    const auto requestLines = [&log] {
        std::size_t lines = 0;
        for (const LogCapture::Line& line : log.Lines())
            lines += line.message.starts_with("server: ") ? 1 : 0;
        return lines;
    };
    // The server logs a request after it has sent the reply, so the last line may come a
    // moment after the client has its answer.
    EXPECT_TRUE(PollUntil([&] { return requestLines() >= 3; }));
    // The wait above ends at three or more, so the exact count is checked separately; it catches a
    // request that was logged twice.
    EXPECT_EQ(requestLines(), 3U);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "GET /missing -> 404"));
}

TEST(ReferenceServer, ServesHttpsWithItsCertificate)
{
    TempDir folder;
    TestCertificate certificate;
    ASSERT_TRUE(certificate.Make(folder.Path()));
    ServerOptions options = LoopbackOptions();
    options.tlsCertificate = certificate.certificate;
    options.tlsKey = certificate.key;
    std::unique_ptr<ReferenceServer> server = StartServer(options);
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->Origin().starts_with("https://127.0.0.1:"));

    MainThreadDispatcher dispatcher;
    HttpClient::Options trusting;
    // The server's certificate serves as its own authority, so the client verifies it instead of
    // skipping the check.
    trusting.caBundle = certificate.certificate;
    HttpClient client(dispatcher, trusting);
    HttpRequest request;
    request.url = server->Origin() + "/config/GameConfig.json";
    Result<HttpResponse> reply = client.SendNow(request);
    ASSERT_TRUE(reply.Ok()) << reply.GetError().message;
    // The sample names this address with http, so the new one must take over the scheme along with
    // the host and port.
    EXPECT_EQ(nlohmann::json::parse(reply->body)["configs"][0]["serverURL"][0]["urls"][0], server->Origin() + "/redpacket");
}

// Trouble appears at two stages: an unreadable certificate already fails Create, while a port in
// use is found only by Start. In both cases the message has to name the culprit, the file or the
// port.
TEST(ReferenceServer, ReportsWhatKeepsItFromStarting)
{
    TempDir folder;
    ServerOptions badTls = LoopbackOptions();
    badTls.tlsCertificate = folder / "missing-cert.pem";
    badTls.tlsKey = folder / "missing-key.pem";
    Result<std::unique_ptr<ReferenceServer>> tls = ReferenceServer::Create(badTls);
    ASSERT_FALSE(tls.Ok());
    EXPECT_NE(tls.GetError().message.find("missing-cert.pem"), std::string::npos);

    // Has to stay alive until the end, since it holds the port that the second server asks for.
    std::unique_ptr<ReferenceServer> first = StartServer(LoopbackOptions());
    ASSERT_TRUE(first);
    ServerOptions taken = LoopbackOptions();
    taken.port = first->Port();
    Result<std::unique_ptr<ReferenceServer>> second = ReferenceServer::Create(taken);
    ASSERT_TRUE(second.Ok());
    Result<void> started = (*second)->Start();
    ASSERT_FALSE(started.Ok());
    EXPECT_NE(started.GetError().message.find(std::to_string(first->Port())), std::string::npos);
}

} // namespace

namespace {

// A sized body states its length in advance, while a chunked one shows it only as it arrives, so
// the limit is tried just below, at and just above for both.
TEST(ReferenceServer, BoundsBodiesWhateverTheirFramingAndClosesAtTheLimit)
{
    constexpr std::size_t kLimit = 4096;
    ServerOptions options = LoopbackOptions();
    options.maxRequestBytes = kLimit;
    std::unique_ptr<ReferenceServer> server = StartEchoServer(options);
    ASSERT_TRUE(server);
    struct Case {
        bool chunked;
        std::size_t bodyBytes;
    };
    for (const Case& c : {Case {false, kLimit - 1}, Case {false, kLimit}, Case {false, kLimit + 1}, Case {true, kLimit - 1},
             Case {true, kLimit}, Case {true, kLimit + 1}, Case {true, 4 * kLimit}}) {
        SCOPED_TRACE(fmt::format("{} body of {} bytes", c.chunked ? "chunked" : "sized", c.bodyBytes));
        std::string request = "POST /echo HTTP/1.1\r\nHost: x\r\n";
        if (c.chunked) {
            request += "Transfer-Encoding: chunked\r\n\r\n";
            // Cuts the body into chunks of at most 1,000 bytes with sizes in hexadecimal: 4,097
            // bytes become four chunks marked 3e8 and one of 97 bytes marked 61.
            for (std::size_t sent = 0; sent < c.bodyBytes; sent += 1000) {
                const std::size_t size = std::min<std::size_t>(1000, c.bodyBytes - sent);
                request += fmt::format("{:x}\r\n{}\r\n", size, std::string(size, '{'));
            }
            // The chunk of size zero ends the body; without it the server would wait for more.
            request += "0\r\n\r\n";
        } else {
            request += fmt::format("Content-Length: {}\r\n\r\n{}", c.bodyBytes, std::string(c.bodyBytes, '{'));
        }
        RawConnection connection(server->Port());
        ASSERT_TRUE(connection.connected);
        // The result is ignored, because the server may close an oversized request before it has
        // taken everything.
        connection.Send(request);
        bool closed = false;
        if (c.bodyBytes <= kLimit) {
            // A second request on the same connection shows that the body was consumed exactly;
            // bytes left over would be read as the start of this request. It also asks for the
            // close that ends ReadToEnd.
            connection.Send("GET /status HTTP/1.1\r\nConnection: close\r\n\r\n");
            const std::string replies = connection.ReadToEnd(&closed);
            EXPECT_EQ(Statuses(replies), (std::vector<int> {200, 200}));
            // The echoed number follows the blank line after the headers, so a body of 4096 bytes
            // shows as "\r\n\r\n4096".
            EXPECT_NE(replies.find("\r\n\r\n" + std::to_string(c.bodyBytes)), std::string::npos) << replies.substr(0, 200);
        } else {
            const std::string reply = connection.ReadToEnd(&closed);
            // Exactly one reply: the rest of the refused body must not be taken for further
            // requests.
            EXPECT_EQ(Statuses(reply), std::vector<int> {400}) << reply;
            EXPECT_TRUE(closed) << "the connection closes at the limit";
        }
    }
    httplib::Client client("127.0.0.1", server->Port());
    auto status = client.Get("/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
}

TEST(ReferenceServer, AnswersPipelinedRequestsInOrder)
{
    std::unique_ptr<ReferenceServer> server = StartServer(LoopbackOptions());
    ASSERT_TRUE(server);
    RawConnection connection(server->Port());
    ASSERT_TRUE(connection.connected);
    // The three requests leave in one write, before any reply is read. Only the last asks to
    // close; without that, ReadToEnd would wait for the server or the timeout.
    connection.Send("GET /status HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /config/GameConfig.json HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    bool closed = false;
    const std::string replies = connection.ReadToEnd(&closed);
    EXPECT_EQ(Statuses(replies), (std::vector<int> {200, 200, 404}));
    EXPECT_TRUE(closed);
    EXPECT_NE(replies.find("\"configs\""), std::string::npos);
}

TEST(ReferenceServer, SlowClientsDoNotHoldUpOthersAndStoppingClosesThem)
{
    ServerOptions options = LoopbackOptions();
    options.requestTimeoutSeconds = 600; // the slow clients stay for the whole test
    std::unique_ptr<ReferenceServer> server = StartServer(options);
    ASSERT_TRUE(server);
    constexpr int kSlowClients = 30;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->Port()));
        ASSERT_TRUE(slow.back()->connected);
        // The header line is left open, so the request stays incomplete however many bytes follow.
        slow.back()->Send("GET /status HTTP/1.1\r\nX-Slow: ");
    }
    // The probe proves something only when the server already holds all thirty connections.
    ASSERT_TRUE(AwaitConnections(*server, kSlowClients));
    // A byte from each now and then: no single read waits long, but no request ever ends.
    std::atomic<bool> done {false};
    // Uses the vector without a lock, which works because the main thread leaves it alone until it
    // has joined this one.
    std::thread trickle([&] {
        while (!done) {
            for (auto& connection : slow)
                connection->Send("a");
            std::this_thread::sleep_for(100ms);
        }
    });
    httplib::Client probe("127.0.0.1", server->Port());
    // Well below the 600 seconds the slow clients are allowed, so a probe stuck behind them fails
    // quickly.
    probe.set_connection_timeout(5s);
    probe.set_read_timeout(5s);
    for (int i = 0; i < 3; ++i) {
        auto reply = probe.Get("/status");
        ASSERT_TRUE(reply) << "a normal request was held up by the slow clients";
        EXPECT_EQ(reply->status, 200);
    }
    done = true;
    // Joined before Stop, so that nothing is sending on these connections while they are read
    // below.
    trickle.join();

    server->Stop();
    for (auto& connection : slow) {
        bool closed = false;
        // An unfinished request gets no reply when the server stops, only the close.
        EXPECT_EQ(connection->ReadToEnd(&closed), "");
        EXPECT_TRUE(closed);
    }
}

TEST(ReferenceServer, AWholeRequestHasADeadline)
{
    ServerOptions options = LoopbackOptions();
    options.requestTimeoutSeconds = 1;
    std::unique_ptr<ReferenceServer> server = StartServer(options);
    ASSERT_TRUE(server);
    RawConnection connection(server->Port());
    ASSERT_TRUE(connection.connected);
    std::atomic<bool> done {false};
    // Sends a byte every 100 ms against a limit of one second, so a timeout that starts anew with
    // each byte would never fire. Only a deadline for the request as a whole can end this.
    std::thread trickle([&] {
        connection.Send("GET /status HTTP/1.1\r\nX-Slow: ");
        while (!done && connection.Send("a"))
            std::this_thread::sleep_for(100ms);
    });
    bool closed = false;
    // Reads here while the other thread writes; a socket carries the two directions independently.
    const std::string reply = connection.ReadToEnd(&closed);
    done = true;
    trickle.join();
    EXPECT_EQ(Statuses(reply), std::vector<int> {408}) << reply;
    EXPECT_TRUE(closed);
}

TEST(ReferenceServer, BoundsConnectionsPerClientAddress)
{
    ServerOptions options = LoopbackOptions();
    options.maxConnectionsPerClient = 3;
    options.requestTimeoutSeconds = 600;
    std::unique_ptr<ReferenceServer> server = StartServer(options);
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(server->Port()));
        // The blank line that ends the headers is missing, so each connection stays open and keeps
        // its place.
        held.back()->Send("GET /status HTTP/1.1\r\n");
    }
    ASSERT_TRUE(AwaitConnections(*server, 3));
    // The fourth connection from the same address is over the limit of three and gets a reply
    // instead of a silent close.
    EXPECT_NE(RawStatusLine(server->Port(), "GET /status HTTP/1.1\r\n\r\n").find(" 503 "), std::string::npos);
    held.pop_back();
    // The server notices a closed connection a moment later, so the place is free only when the
    // count has dropped to two.
    ASSERT_TRUE(AwaitConnections(*server, 2));
    EXPECT_NE(RawStatusLine(server->Port(), "GET /status HTTP/1.1\r\n\r\n").find(" 200 "), std::string::npos);
}

TEST(ReferenceServer, EscapesControlCharactersOfRequestsInItsLog)
{
    std::unique_ptr<ReferenceServer> server = StartServer(LoopbackOptions());
    ASSERT_TRUE(server);
    LogCapture log;
    RawConnection connection(server->Port());
    // The path decodes to a real CR, LF and DEL, and also contains a backslash followed by "x0a"
    // as plain text. Written raw, the line break would let a request forge a log line of its own.
    connection.Send("GET /a%0d%0a12:00:00.000%20info%20forged\\x0a%7f HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Statuses(connection.ReadToEnd()), std::vector<int> {404});
    // Control characters become \x0d, \x0a and \x7f, while the backslash that was sent is doubled.
    // That keeps a written "\x0a" distinct from an escaped line feed.
    EXPECT_TRUE(log.Contains(LogLevel::Info, "GET /a\\x0d\\x0a12:00:00.000 info forged\\\\x0a\\x7f -> 404"));
    for (const LogCapture::Line& line : log.Lines())
        EXPECT_EQ(line.message.find_first_of("\r\n"), std::string::npos) << line.message;
}

TEST(ReferenceServer, QuickRoutesAnswerInOrderAmongOthersAndLogOnce)
{
    std::unique_ptr<ReferenceServer> server = StartQuickServer();
    ASSERT_TRUE(server);
    LogCapture log;
    RawConnection connection(server->Port());
    ASSERT_TRUE(connection.connected);
    // Quick requests, one a quick handler hands on to a worker, and an ordinary one, pipelined.
    connection.Send(QuickRequest("a") + QuickRequest("wait") + QuickRequest("b") + "GET /status HTTP/1.1\r\nHost: x\r\n\r\n"
        + QuickRequest("c") + QuickRequest("d", "Connection: close\r\n"));
    bool closed = false;
    // Reading ends because the last request asks for the close, by which time the earlier ones
    // must have been answered.
    const std::string replies = connection.ReadToEnd(&closed);
    EXPECT_EQ(Statuses(replies), (std::vector<int> {200, 200, 200, 200, 200, 200})) << replies;
    // Holds where each expected body starts. The order matters most around "wait": its worker must
    // answer before the quick request behind it may.
    std::vector<std::size_t> at;
    for (std::string_view body : {"here:a", "worker:wait", "here:b", "\"ok\":true", "here:c", "here:d"})
        at.push_back(replies.find(body));
    // npos is the largest value, so a missing body spoils the order unless those behind it are
    // missing too; the check of the last entry covers that case.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << replies;
    EXPECT_EQ(replies.find("dropped"), std::string::npos) << "what a handler wrote before handing on is not sent";
    EXPECT_TRUE(closed);
    const auto requestLines = [&log] {
        std::size_t lines = 0;
        for (const LogCapture::Line& line : log.Lines())
            lines += line.message.starts_with("server: 127.0.0.1 ") ? 1 : 0;
        return lines;
    };
    EXPECT_TRUE(PollUntil([&] { return requestLines() >= 6; }));
    // Six requests give six lines, although the handler ran twice for "wait".
    EXPECT_EQ(requestLines(), 6U);
}

TEST(ReferenceServer, AClientThatTakesNoQuickRepliesHoldsUpNoOneAndIsDropped)
{
    std::unique_ptr<ReferenceServer> server = StartQuickServer();
    ASSERT_TRUE(server);
    // Pipelined requests whose replies far outgrow the socket buffers, never read.
    auto hog = std::make_unique<RawConnection>(server->Port());
    ASSERT_TRUE(hog->connected);
    std::string burst;
    // Twenty bodies of 50 KiB make about 1,000 KiB for each burst, and the replies repeat the
    // bodies, so they are as large.
    for (int i = 0; i < 20; ++i)
        burst += QuickRequest(std::string(std::size_t {50} << 10, 'x'));
    std::atomic<bool> stopped {false};
    // Needs its own thread, because Send blocks once the buffers are full, which is the state this
    // test is after.
    std::thread sender([&] {
        while (!stopped && hog->Send(burst)) {
        }
    });
    // Makes sure the greedy connection has been accepted before others are tried beside it.
    ASSERT_TRUE(AwaitConnections(*server, 1));
    for (int i = 0; i < 3; ++i) {
        RawConnection other(server->Port());
        other.Send(QuickRequest("other", "Connection: close\r\n"));
        EXPECT_NE(other.ReadToEnd().find("here:other"), std::string::npos) << "another client was held up";
    }
    // Once the client has taken nothing for the write timeout, its connection closes.
    EXPECT_TRUE(AwaitConnections(*server, 0));
    // Set before the shutdown, so the sender does not begin another burst. The shutdown then wakes
    // a send that is still blocked, without which join() could wait for the socket's timeout.
    stopped = true;
    ::shutdown(hog->Handle(), SHUT_RDWR);
    sender.join();
}

} // namespace

namespace {

// The cap has to hold on both paths, for requests answered by a worker and for quick ones, so the
// same count is run against each.
TEST(ReferenceServer, ClosesAConnectionAfterItsLastAllowedRequest)
{
    // The cap each reply advertises in its Keep-Alive header.
    constexpr std::size_t kRequestsPerConnection = 1000;
    std::unique_ptr<ReferenceServer> server = StartQuickServer();
    ASSERT_TRUE(server);
    struct Case {
        const char* answeredOn;
        std::string request;
    };
    for (const Case& c : {Case {"a worker", "GET /status HTTP/1.1\r\nHost: x\r\n\r\n"}, Case {"the watching thread", QuickRequest("a")}}) {
        SCOPED_TRACE(c.answeredOn);
        RawConnection connection(server->Port());
        ASSERT_TRUE(connection.connected);
        std::string requests;
        // Adds one request more than the cap, 1,001 in all, so the last must go unanswered.
        for (std::size_t i = 0; i < kRequestsPerConnection + 1; ++i)
            requests += c.request;
        connection.Send(requests);
        bool closed = false;
        const std::string replies = connection.ReadToEnd(&closed);
        // Fewer replies would mean that the connection closed early, and 1,001 that the cap was
        // missed.
        EXPECT_EQ(Statuses(replies).size(), kRequestsPerConnection);
        EXPECT_TRUE(closed);
        EXPECT_NE(replies.find(fmt::format("max={}", kRequestsPerConnection)), std::string::npos) << replies.substr(0, 300);
        // Takes the text from the last status line on. With no reply rfind gives npos, which min()
        // brings down to the size, so substr yields an empty view instead of throwing.
        const std::string_view last = std::string_view(replies).substr(std::min(replies.rfind("HTTP/1.1 "), replies.size()));
        // The final reply has to announce the close, so that a client knows to send its next
        // request on a new connection.
        EXPECT_NE(last.find("Connection: close\r\n"), std::string::npos) << last;
    }
}

} // namespace
