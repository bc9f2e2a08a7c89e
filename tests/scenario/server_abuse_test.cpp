// The reference server as a hostile network meets it: the real program, in its own process,
// given requests no game sends. It must answer each with a refusal, keep serving, never hand out
// a file outside its folders, and stop cleanly on SIGTERM with the sanitizers silent.
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

/// One connection to the server; closed when it goes.
class Connection {
public:
    // A failed connect is recorded, not reported, so a caller that needs the connection must check
    // Connected() itself.
    explicit Connection(int port)
        : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // The limits hold for one call, not for a whole exchange. Without them a server that
        // stopped answering would hang the test. They are set before connect, because on Linux the
        // send limit also bounds connecting.
        timeval limit {30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Connection() { ::close(fd); }
    // The destructor closes fd, so a copy would close the same number twice, by then perhaps
    // belonging to another connection.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] bool Connected() const { return connected; }
    // Returns false as soon as a send fails, which may be after part of the bytes has gone. Empty
    // input succeeds without a call.
    bool Send(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
            // SIGPIPE and end the whole test program.
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            // send may take fewer bytes than offered, so the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    /// Everything the server writes until it closes the connection.
    [[nodiscard]] std::string ReadAll() const
    {
        std::string reply;
        char buffer[8192];
        ssize_t got = 0;
        // recv gives 0 when the server closes and -1 on an error or after 30 silent seconds. Both
        // end the loop, so a reply cut short is returned like a whole one.
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<std::size_t>(got));
        return reply;
    }

private:
    int fd;
    bool connected = false;
};

/// The status code of a raw reply; 0 when there is none.
int StatusOf(const std::string& reply)
{
    std::smatch match;
    static const std::regex statusLine(R"(^HTTP/1\.[01] (\d{3}))");
    // "HTTP/1.1 404 Not Found" gives 404. The pattern admits exactly three digits, so stoi cannot
    // fail. An empty reply gives 0, which falls below the lower bound of the tests' checks.
    return std::regex_search(reply, match, statusLine) ? std::stoi(match[1]) : 0;
}

struct ServerAbuse : testing::Test {
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, which SetUp then reads from the server's
        // error output. The limit of 2000 connections leaves room for the test that holds 1000
        // from this one address.
        server.emplace((BuildDir() / "bin" / "songquiz-server").string(),
            std::vector<std::string> {"--port", "0", "--max-connections-per-client", "2000", "--request-timeout", "5"},
            folder.Path());
        ASSERT_TRUE(server->Started());
        static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+))");
        std::smatch match;
        ASSERT_TRUE(PollUntil([&] {
            const std::string said = server->ErrorsSoFar();
            if (!std::regex_search(said, match, listening))
                return false;
            // The match points into said, which goes away when the lambda returns, so the number
            // is taken out here.
            port = std::stoi(match[1]);
            return true;
        })) << server->ErrorsSoFar();
    }

    /// Sends one request on a connection of its own and returns the whole reply.
    [[nodiscard]] std::string Ask(std::string_view request) const
    {
        Connection connection(port);
        EXPECT_TRUE(connection.Connected());
        // The result is ignored on purpose: a server may refuse and close before it has read
        // everything, and the reply is what counts.
        connection.Send(request);
        return connection.ReadAll();
    }
    // The path goes out exactly as given, with no escaping or tidying, so that dot segments and
    // percent codes reach the server. "Connection: close" is what lets ReadAll end promptly.
    [[nodiscard]] static std::string Get(std::string_view path)
    {
        return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    }
    // The length is taken from the string's size, so zero bytes count too: {"deviceudid":"abuse"}
    // and four zeros make 22 + 4 = 26.
    [[nodiscard]] static std::string Post(std::string_view path, std::string_view body)
    {
        return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\ndeviceudid: abuse\r\n"
            + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    }
    /// The server still answers a plain request.
    void ExpectServing() const { EXPECT_EQ(StatusOf(Ask(Get("/privacy.html"))), 200); }

    // Declared before the server, so it is destroyed after it.
    TempDir folder;
    std::optional<ChildProcess> server;
    int port = 0;
};

TEST_F(ServerAbuse, NoPathReachesAFileOutsideTheServedFolders)
{
    // The list mixes plain dot segments, encoded dots, encoded slashes, both together, an encoded
    // zero byte and a doubled slash. The last two have an ordinary form but numbers expected to be
    // absent.
    for (const char* path : {"/songs/../../../../etc/passwd", "/songs/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
             "/songs/0/..%2f..%2f..%2fetc%2fpasswd.mp3", "/songs/0/%2e%2e%2f%2e%2e%2fetc%2fpasswd", "/../../etc/passwd",
             "/%2e%2e/%2e%2e/etc/passwd", "/songs/0/1.mp3/../../../../etc/passwd", "/songs/0/1.mp3%00.txt",
             "/config/..%2f..%2f..%2fetc%2fpasswd", "//etc/passwd", "/songs/99/1.mp3", "/songs/0/99999999.mp3"}) {
        SCOPED_TRACE(path);
        const std::string reply = Ask(Get(path));
        const int status = StatusOf(reply);
        // No reply counts as 0 and fails here, as do a redirect and a server error.
        EXPECT_TRUE(status >= 400 && status < 500) << reply.substr(0, 200);
        // An ordinary passwd file has a line starting with "root:", so this catches its contents
        // even inside an error reply.
        EXPECT_EQ(reply.find("root:"), std::string::npos);
    }
    ExpectServing();
}

TEST_F(ServerAbuse, BadBodiesAreRefusedWithoutAServerError)
{
    // Built by count, because a literal made into a string would end at its first zero. The valid
    // request in the thousand-connection test ends in the same four bytes.
    const std::string zeros(4, '\0');
    // Among these are a number beyond the range of a double (1e400), one just past 64 unsigned
    // bits (18446744073709551616), wrong types, 1000 unclosed arrays, a 100,000-character id and
    // nothing at all.
    const std::vector<std::string> bodies {
        "\xff\xfe\x80 not json" + zeros,
        R"({"deviceudid":"\xc3\x28","passID":"\xff"})" + zeros,
        R"({"deviceudid":"a","passID":1e400,"type":-99999999999999999999999})" + zeros,
        R"({"deviceudid":"a","passID":18446744073709551616,"type":3.5})" + zeros,
        R"({"deviceudid":["x"],"passID":{"a":1},"type":null})" + zeros,
        std::string(1000, '[') + zeros,
        std::string("{\"deviceudid\":\"") + std::string(100000, 'x') + "\"}" + zeros,
        "",
    };
    for (const char* path : {"/redpacket/song/get/user", "/redpacket/song/guess/list", "/redpacket/song/change/type",
             "/event", "/MusicError"}) {
        for (const std::string& body : bodies) {
            SCOPED_TRACE(std::string(path) + " " + body.substr(0, 40));
            const int status = StatusOf(Ask(Post(path, body)));
            // A route may tolerate a body and answer 200. What fails is no reply, which counts as
            // 0, or a status from 500 up.
            EXPECT_GE(status, 200);
            EXPECT_LT(status, 500);
        }
    }
    ExpectServing();
}

TEST_F(ServerAbuse, ATenMegabyteBodyIsRefusedAndTheServerGoesOn)
{
    const std::string huge(10 << 20, 'x');
    for (const char* path : {"/event", "/redpacket/song/get/user"}) {
        Connection connection(port);
        ASSERT_TRUE(connection.Connected());
        connection.Send("POST " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nContent-Length: "
            + std::to_string(huge.size()) + "\r\n\r\n");
        connection.Send(huge); // the server may close before all of it is sent
        const int status = StatusOf(connection.ReadAll());
        EXPECT_TRUE(status == 400 || status == 413) << path << " " << status;
    }
    // Chunked, with no length said up front.
    Connection chunked(port);
    std::string request = "POST /event HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string piece(1 << 20, 'y');
    chunked.Send(request);
    for (int i = 0; i < 10; ++i) {
        // The chunk size is hexadecimal: 100000 is 1,048,576, the length of piece. The ending
        // zero-length chunk is never sent, so the server has to refuse while the body is still
        // open. A failed send means it has already closed.
        if (!chunked.Send("100000\r\n" + piece + "\r\n"))
            break;
    }
    const int status = StatusOf(chunked.ReadAll());
    EXPECT_TRUE(status == 400 || status == 413) << status;
    ExpectServing();
}

TEST_F(ServerAbuse, AThousandConnectionsAndSlowClientsDoNotStopOthersBeingServed)
{
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 1000; ++i) {
        held.push_back(std::make_unique<Connection>(port));
        // Every tenth sends half a request head and then nothing: a slow client.
        if (i % 10 == 0)
            held.back()->Send("POST /event HTTP/1.1\r\nHost: x\r\nContent-Le");
    }
    int connected = 0;
    for (const auto& connection : held)
        connected += connection->Connected() ? 1 : 0;
    // The system can complete a connect before the server accepts it, so this count alone does not
    // show that the server copes; the requests below do.
    EXPECT_EQ(connected, 1000);
    ExpectServing();
    const std::string level = Ask(Post("/redpacket/song/get/user", std::string(R"({"deviceudid":"abuse"})") + std::string(4, '\0')));
    EXPECT_EQ(StatusOf(level), 200);
    // Closes all 1000 at once, including the 100 half-sent requests, before asking again.
    held.clear();
    ExpectServing();
}

TEST_F(ServerAbuse, SigtermStopsTheServerCleanly)
{
    ExpectServing();
    Connection idle(port); // a connection left open across the stop
    server->Signal(SIGTERM);
    const ChildRun run = server->Wait(std::chrono::seconds(60));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // These are the texts AddressSanitizer and UndefinedBehaviorSanitizer print in their reports.
    // They are searched for separately from the exit code, since a report need not change it.
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    server.reset();
}

} // namespace
