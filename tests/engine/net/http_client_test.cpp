/*
 * Sends real requests to servers on loopback and checks what HttpClient reports. Send and Download
 * do their transfers on worker threads and queue the completion on a MainThreadDispatcher, so it
 * runs only while the test thread drains; SendNow returns its result directly. State that a server
 * handler writes is touched by another thread and is therefore atomic or under a mutex, while
 * state written by a completion needs neither. Handlers are registered before the server starts.
 */
#include "engine/net/http_client.h"

#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/net/curl_library.h"
#include "tests/engine/net/test_certificate.h"
#include "tests/support/loopback_server.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

/// A socket that listens on loopback and never accepts: the system completes the connection,
/// and then nothing is ever answered.
class SilentListener {
public:
    // The address keeps port 0 from its zero initialisation, so the system picks a free port, and
    // getsockname reads back which one. The backlog lets the system complete connections that no
    // one accepts.
    SilentListener()
    {
        socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socketFd, 16);
        // getsockname reads the size of the buffer from this variable and writes the size of the
        // address back into it.
        socklen_t length = sizeof address;
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { Close(); }
    // May be called more than once. The descriptor is reset to -1 so that the destructor, running
    // after an explicit call, does not close a number the system has since given to something
    // else.
    void Close()
    {
        if (socketFd >= 0)
            ::close(socketFd);
        socketFd = -1;
    }
    [[nodiscard]] std::string Url() const { return fmt::format("http://127.0.0.1:{}/config", port); }

private:
    int socketFd = -1;
    int port = 0;
};

/// Runs the main thread's drain until the condition holds (real network I/O in between).
bool DrainUntil(MainThreadDispatcher& dispatcher, const std::function<bool()>& condition)
{
    return PollUntil(condition, [&dispatcher] { dispatcher.Drain(); });
}

// A file that cannot be opened reads as empty text. The callers compare with text that is not
// empty, so a missing file still fails them.
std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the direct entries, folders included, without going deeper. A folder that does not exist
// makes directory_iterator throw instead of giving 0.
std::size_t FilesIn(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// Sets only the URL and the time-out; a test that wants a POST changes the method and body
// afterwards.
HttpRequest Get(std::string url, double timeoutSeconds = kRealWaitSeconds)
{
    HttpRequest request;
    request.url = std::move(url);
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

HttpClient::Options WithWorkers(int count)
{
    HttpClient::Options options;
    options.workerThreads = count;
    return options;
}

class HttpClientTest : public testing::Test {
protected:
    /// Sends on the client and drains until the completion has run.
    Result<HttpResponse> SendAndWait(HttpClient& client, HttpRequest request)
    {
        std::optional<Result<HttpResponse>> outcome;
        client.Send(std::move(request), [&](Result<HttpResponse> result) { outcome.emplace(std::move(result)); });
        // The completion runs inside this wait, on this thread, which is why outcome can be a
        // plain local.
        EXPECT_TRUE(DrainUntil(dispatcher, [&] { return outcome.has_value(); }));
        // The wait ran out and the failure is already recorded. Returning an error lets the
        // caller's own check fail instead of reading an empty optional.
        if (!outcome)
            return Error {"no completion"};
        return std::move(*outcome);
    }

    MainThreadDispatcher dispatcher;
};

TEST_F(HttpClientTest, PostsTheExactBodyAndHeadersAndCompletesOnTheMainThread)
{
    std::mutex mutex;
    std::string receivedBody;
    std::string receivedPackage;
    // Starts as true so that the false expected at the end can come only from the handler having
    // looked at the request.
    bool receivedContentType = true;
    LoopbackServer server;
    server->Post("/redpacket/echo", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        receivedBody = request.body;
        receivedPackage = request.get_header_value("gamePackage");
        receivedContentType = request.has_header("Content-Type");
        response.set_header("X-Reply", "yes");
        response.set_content("{\"ok\":1}", "application/json");
    });
    server.Start();
    HttpClient client(dispatcher, {});

    HttpRequest request;
    // Given in lower case, yet it must arrive as a POST for the handler to run.
    request.method = "post";
    request.url = server.Url("/redpacket/echo");
    request.headers = {{"gamePackage", "com.songquiz.game"}};
    // Two braces and four zero bytes. The explicit length keeps the zeros, and the server must
    // receive all 6 bytes.
    request.body = std::string("{}\0\0\0\0", 6);
    std::optional<Result<HttpResponse>> outcome;
    client.Send(request, [&](Result<HttpResponse> result) { outcome.emplace(std::move(result)); });
    // Pending counts a request from Send until its completion has run; Arrived counts completions
    // waiting for a drain. The pair goes from 1 and 0 here, to 1 and 1 once the worker has
    // finished, to 0 and 0 after the drain.
    EXPECT_EQ(client.Pending(), 1U);
    EXPECT_EQ(client.Arrived(), 0U);

    // The worker hands the completion over; it runs only when the main thread drains.
    ASSERT_TRUE(PollUntil([&] { return dispatcher.Pending() == 1; }));
    EXPECT_EQ(client.Arrived(), 1U);
    EXPECT_EQ(client.Pending(), 1U);
    EXPECT_FALSE(outcome.has_value());
    dispatcher.Drain();
    EXPECT_EQ(client.Arrived(), 0U);

    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->Ok()) << outcome->GetError().message;
    EXPECT_EQ((*outcome)->status, 200);
    EXPECT_EQ((*outcome)->body, "{\"ok\":1}");
    EXPECT_EQ((*outcome)->Header("x-reply"), "yes");
    EXPECT_EQ(client.Pending(), 0U);
    std::lock_guard lock(mutex);
    EXPECT_EQ(receivedBody, std::string("{}\0\0\0\0", 6));
    EXPECT_EQ(receivedPackage, "com.songquiz.game");
    // libcurl adds a form Content-Type to a POST by default, so the client has to keep it from
    // being sent when the caller gave none.
    EXPECT_FALSE(receivedContentType);
}

TEST_F(HttpClientTest, AHeaderThatWouldBreakTheRequestIsRefusedAndNothingIsSent)
{
    std::atomic<int> received {0};
    LoopbackServer server;
    server->Post("/echo", [&](const httplib::Request&, httplib::Response& response) {
        ++received;
        response.set_content("ok", "text/plain");
    });
    server.Start();
    HttpClient client(dispatcher, {});

    struct Case {
        std::string name;
        std::string value;
        bool sent;
    };
    // Refused are values with a line break, a zero byte or DEL, and names that are empty or
    // contain a space or a colon. The last case shows that a tab and UTF-8 text in a value still
    // pass.
    for (const Case& c : {Case {"deviceudid", "a\r\ndeviceudid: b", false}, Case {"deviceudid", "a\nb", false},
             Case {"deviceudid", std::string("a\0b", 3), false}, Case {"deviceudid", "a\x7f", false},
             Case {"device udid", "a", false}, Case {"deviceudid:", "a", false}, Case {"", "a", false},
             Case {"deviceudid", "a\tb 设备", true}}) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.name) << ": " << testing::PrintToString(c.value));
        // The counter runs on over the cases, so each case compares with its value at the start.
        const int before = received;
        HttpRequest request;
        request.method = "POST";
        request.url = server.Url("/echo");
        request.headers = {{c.name, c.value}};
        request.body = "{}";
        Result<HttpResponse> posted = SendAndWait(client, request);
        EXPECT_EQ(posted.Ok(), c.sent) << (posted ? "" : posted.GetError().message);
        Result<HttpResponse> now = client.SendNow(request);
        EXPECT_EQ(now.Ok(), c.sent);
        // The same request went out once through Send and once through SendNow, so an accepted
        // header means 2 arrivals. A refused one must stop both before anything reaches the
        // server.
        EXPECT_EQ(received - before, c.sent ? 2 : 0);
        if (!c.sent) {
            EXPECT_NE(posted.GetError().message.find(request.url), std::string::npos) << posted.GetError().message;
        }
    }
}

namespace {

/// Whether the process has libcurl mapped.
bool CurlMapped()
{
    // The kernel lists the files mapped into the process here, so a library loaded at run time
    // shows up by its path. This gives an answer independent of what CurlLibrary says about
    // itself.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libcurl") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST_F(HttpClientTest, LibcurlIsLoadedByTheFirstRequestNotByTheClient)
{
    // Loading is a state of the whole process, so this test can observe the first load only if no
    // earlier test made a request.
    if (CurlLibrary::Loaded())
        GTEST_SKIP() << "an earlier test in this process loaded libcurl";
    LoopbackServer server;
    server->Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello", "text/plain");
    });
    server.Start();
    {
        // Creates and destroys a client that never sends, so that starting and stopping its
        // workers is covered by the check for libcurl below.
        HttpClient idle(dispatcher, WithWorkers(3));
        dispatcher.Drain();
    }
    HttpClient client(dispatcher, WithWorkers(2));
    EXPECT_FALSE(CurlMapped()) << "a client that sent nothing loads nothing";

    Result<HttpResponse> result = SendAndWait(client, Get(server.Url("/hello")));
    ASSERT_TRUE(result.Ok()) << result.GetError().message;
    EXPECT_EQ(result->body, "hello");
    EXPECT_TRUE(CurlLibrary::Loaded());
    EXPECT_TRUE(CurlMapped());
}

TEST_F(HttpClientTest, AnyHttpStatusIsAResponse)
{
    LoopbackServer server;
    server->Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.status = std::stoi(request.matches[1]);
        // A 204 reply has no body by definition, so the handler sets none and the test expects an
        // empty one.
        if (response.status != 204)
            response.set_content(fmt::format("status {}", response.status), "text/plain");
    });
    server.Start();
    HttpClient client(dispatcher, {});

    for (int status : {200, 204, 404, 500}) {
        SCOPED_TRACE(status);
        Result<HttpResponse> result = SendAndWait(client, Get(server.Url(fmt::format("/status/{}", status))));
        // Ok means only that a reply came back. Even 404 and 500 are results whose status the
        // caller has to look at.
        ASSERT_TRUE(result.Ok()) << result.GetError().message;
        EXPECT_EQ(result->status, status);
        EXPECT_EQ(result->body, status == 204 ? "" : fmt::format("status {}", status));
    }
}

TEST_F(HttpClientTest, TransportFailuresAreErrorsNamingTheUrl)
{
    SilentListener silent;
    // Gives a URL on a port where nothing listens, for the refused connection.
    const ReservedPort closed;
    const std::string refusedUrl = closed.Url("/config");
    LoopbackServer server;
    server->Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
        // The client must not follow a server's redirect to a local file, just as it must not open
        // a file URL given directly.
        response.set_redirect("file:///etc/hostname");
    });
    server.Start();
    HttpClient client(dispatcher, {});

    struct Case {
        const char* name;
        std::string url;
    };
    for (const Case& c : {Case {"refused connection", refusedUrl}, Case {"accepted and never answered", silent.Url()},
             Case {"local file", "file:///etc/hostname"}, Case {"redirect to a local file", server.Url("/to-file")},
             Case {"unexpanded placeholder", "${serverHost}/config"}}) {
        SCOPED_TRACE(c.name);
        // The short time-out matters for the silent listener, where nothing but the limit of 0.3 s
        // ends the request.
        Result<HttpResponse> result = SendAndWait(client, Get(c.url, 0.3));
        ASSERT_FALSE(result.Ok());
        // The error names the URL the caller asked for. In the redirect case that is the server's
        // address, not the file it pointed to.
        EXPECT_NE(result.GetError().message.find(c.url), std::string::npos) << result.GetError().message;
    }
}

TEST_F(HttpClientTest, OnlyReadsFollowRedirectsAndARedirectedPostFails)
{
    LoopbackServer server;
    std::atomic<int> postsArrived {0};
    for (int status : {301, 302, 303, 307, 308}) {
        // The status is captured by value because the loop variable is gone by the time a request
        // comes in. The server is captured by reference and asked for its URL only then, after it
        // has started.
        server->Post(fmt::format("/moved/{}", status), [status, &server](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server.Url("/elsewhere"), status);
        });
        server->Get(fmt::format("/moved/{}", status), [status, &server](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server.Url("/elsewhere"), status);
        });
    }
    server->Post("/elsewhere", [&](const httplib::Request&, httplib::Response& response) {
        ++postsArrived;
        response.set_content("taken", "text/plain");
    });
    server->Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("arrived", "text/plain");
    });
    server.Start();
    HttpClient client(dispatcher, {});

    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        // A new capture for each status, so a warning logged for an earlier one cannot satisfy the
        // check.
        LogCapture log;
        HttpRequest post = Get(server.Url(fmt::format("/moved/{}", status)));
        post.method = "POST";
        post.body = "secret";
        Result<HttpResponse> posted = SendAndWait(client, post);
        // A client that turned the POST into a GET, as is common for 301 to 303, would get the
        // reply "arrived" and succeed here. One that repeated the POST would raise postsArrived.
        // Both are ruled out.
        ASSERT_FALSE(posted.Ok());
        EXPECT_NE(posted.GetError().message.find("redirected"), std::string::npos) << posted.GetError().message;
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "/elsewhere"));

        Result<HttpResponse> read = SendAndWait(client, Get(server.Url(fmt::format("/moved/{}", status))));
        ASSERT_TRUE(read.Ok()) << read.GetError().message;
        EXPECT_EQ(read->body, "arrived");
    }
    EXPECT_EQ(postsArrived.load(), 0);
}

TEST_F(HttpClientTest, ReusesTheConnectionBetweenRequests)
{
    std::mutex mutex;
    std::set<int> clientPorts;
    LoopbackServer server;
    server->Get("/ping", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        // The remote port is the client's end of the connection, and a new connection normally
        // gets another one. Three requests with a single port in the set therefore shared one
        // connection.
        clientPorts.insert(request.remote_port);
        response.set_content("pong", "text/plain");
    });
    server.Start();
    // A single worker handles all three requests, so the result does not depend on how the work is
    // spread over threads.
    HttpClient client(dispatcher, WithWorkers(1));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SendAndWait(client, Get(server.Url("/ping"))).Ok());
    std::lock_guard lock(mutex);
    EXPECT_EQ(clientPorts.size(), 1U) << "each request opened a connection of its own";
}

TEST_F(HttpClientTest, ConcurrentRequestsEachCompleteOnceWithTheirOwnReply)
{
    LoopbackServer server;
    server->Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_param_value("n"), "text/plain");
    });
    server.Start();
    HttpClient client(dispatcher, WithWorkers(4));

    constexpr int kRequests = 24;
    std::vector<int> completions(kRequests, 0);
    std::vector<std::string> bodies(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        // The index is captured by value, as the loop has moved on when the completion runs. Both
        // vectors have their full size beforehand and are written only during a drain.
        client.Send(Get(server.Url(fmt::format("/echo?n={}", i))), [&, i](Result<HttpResponse> result) {
            // Counts instead of setting a flag, so a completion that ran twice shows up as 2.
            ++completions[i];
            if (result)
                bodies[i] = result->body;
        });
    }
    // Pending reaches 0 only after the completions have run, so the vectors are final from here
    // on.
    ASSERT_TRUE(DrainUntil(dispatcher, [&] { return client.Pending() == 0; }));
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(completions[i], 1) << i;
        EXPECT_EQ(bodies[i], std::to_string(i));
    }
}

TEST_F(HttpClientTest, BodiesOverTheLimitFailAndSendNowRunsOnTheCaller)
{
    LoopbackServer server;
    server->Get("/big", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(3000, 'x'), "text/plain");
    });
    server.Start();
    HttpClient::Options limited;
    // The reply has 3000 bytes, so this client has to give up on it, while the one with default
    // options below takes it whole.
    limited.maxBodyBytes = 1000;
    HttpClient small(dispatcher, limited);
    Result<HttpResponse> refused = SendAndWait(small, Get(server.Url("/big")));
    ASSERT_FALSE(refused.Ok());
    EXPECT_NE(refused.GetError().message.find("larger than 1000"), std::string::npos);

    HttpClient client(dispatcher, {});
    Result<HttpResponse> now = client.SendNow(Get(server.Url("/big")));
    ASSERT_TRUE(now.Ok()) << now.GetError().message;
    EXPECT_EQ(now->body.size(), 3000U);
    // SendNow handed its result straight back, so nothing may be left in the dispatcher's queue.
    EXPECT_EQ(dispatcher.Pending(), 0U);
}

TEST_F(HttpClientTest, TrustsTheExtraBundleWithoutSwitchingValidationOff)
{
    TempDir folder;
    TestCertificate forLoopback;
    ASSERT_TRUE(forLoopback.Make(folder.Path())) << "openssl could not make a test certificate";
    TempDir otherFolder;
    TestCertificate forOtherHost;
    // This certificate is issued for a name other than the loopback host the client connects to.
    ASSERT_TRUE(forOtherHost.Make(otherFolder.Path(), "DNS:songquiz.invalid"));

    struct Case {
        const char* name;
        const TestCertificate& served;
        std::filesystem::path trusted;
        bool expectOk;
    };
    // The second case differs from the first only in the missing bundle. The third is trusted but
    // has the wrong name, so it shows that adding a bundle leaves the host check in force.
    for (const Case& c : {Case {"trusted through the extra bundle", forLoopback, forLoopback.certificate, true},
             Case {"not trusted without it", forLoopback, {}, false},
             Case {"trusted, but issued for another host", forOtherHost, forOtherHost.certificate, false}}) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(std::make_unique<httplib::SSLServer>(c.served.certificate.c_str(), c.served.key.c_str()),
            "https");
        // The server is not valid when the certificate or key could not be loaded. Stopping here
        // keeps that from passing for a refusal by the client.
        ASSERT_TRUE(server->is_valid());
        server->Get("/secure", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secret", "text/plain");
        });
        server.Start();
        HttpClient::Options options;
        options.caBundle = c.trusted;
        HttpClient client(dispatcher, options);
        Result<HttpResponse> result = SendAndWait(client, Get(server.Url("/secure")));
        ASSERT_EQ(result.Ok(), c.expectOk) << (result ? "" : result.GetError().message);
        if (result) {
            EXPECT_EQ(result->body, "secret");
        }
    }
}

TEST_F(HttpClientTest, DownloadLeavesAFileOnlyWhenTheTransferCompletes)
{
    constexpr std::size_t kSize = 200000;
    std::string content(kSize, '\0');
    // 31 and 251 share no factor, so the bytes run through all values from 0 to 250 before
    // repeating: 0, 31, 62 and so on. A lost or shifted piece shows up in the comparison unless it
    // is a multiple of 251 long.
    for (std::size_t i = 0; i < kSize; ++i)
        content[i] = static_cast<char>(i * 31 % 251);
    LoopbackServer server;
    server->Get("/song.mp3", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(content, "audio/mpeg");
    });
    server->Get("/broken.mp3", [&](const httplib::Request&, httplib::Response& response) {
        // Promises the whole size, sends half, then drops the connection.
        response.set_content_provider(kSize, "audio/mpeg", [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // From offset 100000 on the provider returns false, which makes httplib drop the
            // connection with half the promised bytes unsent.
            if (offset >= kSize / 2)
                return false;
            // Never writes past the half: at offset 90000 with 110000 bytes still wanted, it
            // writes 10000.
            sink.write(content.data() + offset, std::min(length, kSize / 2 - offset));
            return true;
        });
    });
    server.Start();
    HttpClient client(dispatcher, {});

    struct Case {
        const char* path;
        bool expectFile;
    };
    for (const Case& c : {Case {"/song.mp3", true}, Case {"/broken.mp3", false}, Case {"/missing.mp3", false}}) {
        SCOPED_TRACE(c.path);
        TempDir folder;
        // The test does not create the Music folder; the download has to.
        const std::filesystem::path target = folder / "Music" / "0_1.jpg";
        std::vector<double> progress;
        std::optional<Result<HttpResponse>> outcome;
        client.Download(Get(server.Url(c.path)), target,
            [&](double fraction) { progress.push_back(fraction); },
            [&](Result<HttpResponse> result) { outcome.emplace(std::move(result)); });
        ASSERT_TRUE(DrainUntil(dispatcher, [&] { return outcome.has_value(); }));

        // Unlike Send, a download treats a 404 as a failure, since its body is not the file that
        // was asked for.
        EXPECT_EQ(outcome->Ok(), c.expectFile);
        EXPECT_EQ(std::filesystem::exists(target), c.expectFile);
        // The folder must exist even after a failed download, because counting in a missing one
        // throws.
        EXPECT_EQ(FilesIn(target.parent_path()), c.expectFile ? 1U : 0U) << "a temporary file was left behind";
        if (c.expectFile) {
            EXPECT_EQ(ReadFile(target), content);
            ASSERT_FALSE(progress.empty());
            // Progress may repeat a value but not fall back, and it must end on exactly 1.
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_DOUBLE_EQ(progress.back(), 1.0);
        }
    }
}

TEST_F(HttpClientTest, AFailedDownloadKeepsTheFileAlreadyThere)
{
    LoopbackServer server;
    server.Start(); // every path is 404
    HttpClient client(dispatcher, {});
    TempDir folder;
    const std::filesystem::path target = folder / "0_1.jpg";
    std::ofstream(target) << "cached";

    std::optional<Result<HttpResponse>> outcome;
    // The progress callback is left empty, which a download has to accept.
    client.Download(Get(server.Url("/gone.mp3")), target, {},
        [&](Result<HttpResponse> result) { outcome.emplace(std::move(result)); });
    ASSERT_TRUE(DrainUntil(dispatcher, [&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->Ok());
    EXPECT_EQ(ReadFile(target), "cached");
    // Only the old file may be there; a second entry would be a leftover of the failed transfer.
    EXPECT_EQ(FilesIn(folder.Path()), 1U);
}

TEST_F(HttpClientTest, DestroyingTheClientEndsTransfersAndDropsTheirCompletions)
{
    // The server holds the request unanswered, so the client goes while a worker waits on it.
    std::atomic<bool> arrived {false};
    std::atomic<bool> release {false};
    std::atomic<bool> answered {false};
    LoopbackServer server;
    server->Get("/held", [&](const httplib::Request&, httplib::Response& response) {
        arrived = true;
        // Keeps the request open on the server's thread until the test sets release. The flag
        // after it records that the handler got past this wait.
        PollUntil([&] { return release.load(); });
        answered = true;
        response.set_content("late", "text/plain");
    });
    server.Start();
    bool called = false;
    // The request's own time-out lies far beyond every wait here: only ending the transfer
    // lets the client go before the server answers.
    auto client = std::make_unique<HttpClient>(dispatcher, HttpClient::Options {});
    client->Send(Get(server.Url("/held"), 10 * kRealWaitSeconds), [&](Result<HttpResponse>) { called = true; });
    // Makes sure the transfer is under way. Without this wait the client might be destroyed while
    // the request is still queued, which would test something easier.
    EXPECT_TRUE(PollUntil([&] { return arrived.load(); })) << "the request never reached the server";
    // The client goes on a thread of its own, so a client that waits for the transfer fails
    // the wait below instead of holding the test until the server gives up.
    std::atomic<bool> destroyed {false};
    std::thread going([&] {
        client.reset();
        destroyed = true;
    });
    EXPECT_TRUE(PollUntil([&] { return destroyed.load(); }, {}, std::chrono::seconds(30)))
        << "the client waited for the transfer instead of ending it";
    // Must be read before release is set, since the handler answers as soon as it sees that flag.
    EXPECT_FALSE(answered) << "the client waited for the transfer instead of ending it";
    // Comes before the join: if the client is in fact waiting for the transfer, the answer lets it
    // finish and the thread can end.
    release = true;
    going.join();
    // Runs anything still queued, so a completion that outlived its client would set called and be
    // noticed.
    dispatcher.Drain();
    EXPECT_FALSE(called);
}

} // namespace
