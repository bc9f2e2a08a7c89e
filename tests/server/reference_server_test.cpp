#include "server/reference_server.h"

#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "server/config_routes.h"
#include "server/server_database.h"
#include "tests/engine/net/test_certificate.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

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

ServerOptions LoopbackOptions()
{
    ServerOptions options;
    options.port = 0;
    return options;
}

std::unique_ptr<ReferenceServer> StartServer(ServerOptions options, nlohmann::ordered_json document = SampleDocument())
{
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(std::move(options));
    EXPECT_TRUE(server.Ok()) << server.GetError().message;
    if (!server)
        return nullptr;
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
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t got; reply.find("\r\n") == std::string::npos && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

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

    ASSERT_TRUE(client.Get("/config/GameConfig.json?version=1.0.0&t=1767225600001"));
    ASSERT_TRUE(client.Get("/config/GameConfig.json?version=0.9"));
    EXPECT_EQ(ConfigRoutes::FetchCount(server->Database(), "1.0.0"), 2);
    EXPECT_EQ(ConfigRoutes::FetchCount(server->Database(), "0.9"), 1);
}

TEST(ReferenceServer, RefusesDocumentsWithoutRecords)
{
    TempDir folder;
    const auto write = [&](const char* name, std::string_view text) {
        std::ofstream(folder / name) << text;
        return folder / name;
    };
    struct Case {
        std::filesystem::path file;
        const char* mentions;
    };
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
    options.maxRequestBytes = 1024;
    std::unique_ptr<ReferenceServer> server = StartServer(options);
    ASSERT_TRUE(server);
    LogCapture log;

    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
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
    for (int i = 0; i < 200 && requestLines() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    trusting.caBundle = certificate.certificate;
    HttpClient client(dispatcher, trusting);
    HttpRequest request;
    request.url = server->Origin() + "/config/GameConfig.json";
    Result<HttpResponse> reply = client.SendNow(request);
    ASSERT_TRUE(reply.Ok()) << reply.GetError().message;
    EXPECT_EQ(nlohmann::json::parse(reply->body)["configs"][0]["serverURL"][0]["urls"][0], server->Origin() + "/redpacket");
}

TEST(ReferenceServer, ReportsWhatKeepsItFromStarting)
{
    TempDir folder;
    ServerOptions badTls = LoopbackOptions();
    badTls.tlsCertificate = folder / "missing-cert.pem";
    badTls.tlsKey = folder / "missing-key.pem";
    Result<std::unique_ptr<ReferenceServer>> tls = ReferenceServer::Create(badTls);
    ASSERT_FALSE(tls.Ok());
    EXPECT_NE(tls.GetError().message.find("missing-cert.pem"), std::string::npos);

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
