#pragma once

#include "engine/core/dispatcher.h"
#include "engine/core/frame_loop.h"
#include "engine/core/random.h"
#include "engine/net/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/wait.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/// A loopback server whose every POST and GET reaches `answer`; each request is kept for the
/// test to read.
class ReplyServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        std::string body;
        httplib::Headers headers;
    };
    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit ReplyServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>(),
        std::string scheme = "http")
        : loopback(std::move(server), std::move(scheme))
    {
        const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            Answer current;
            {
                std::lock_guard lock(mutex);
                seen.push_back(Seen {request.method, request.path, request.body, request.headers});
                current = answer;
            }
            if (current)
                current(request, response);
        };
        loopback->Post(".*", handle);
        loopback->Get(".*", handle);
    }
    ~ReplyServer() { Stop(); }

    void Start() { loopback.Start(); }
    void Stop() { loopback.Stop(); }
    void SetAnswer(Answer value)
    {
        std::lock_guard lock(mutex);
        answer = std::move(value);
    }
    [[nodiscard]] std::vector<Seen> Requests() const
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    [[nodiscard]] std::string Url(std::string_view path = "") const { return loopback.Url(path); }

private:
    LoopbackServer loopback;
    mutable std::mutex mutex;
    Answer answer;
    std::vector<Seen> seen;
};

/// The main thread of a client under test: the dispatcher that HTTP completions come back
/// through, a frame loop for per-frame steps, and an HTTP client.
struct ClientThread {
    explicit ClientThread(HttpClient::Options options = {})
        : http(dispatcher, std::move(options))
    {
    }

    /// Drains and runs frames until the condition holds (real network I/O in between).
    bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kRealWaitLimit)
    {
        return PollUntil(condition, [this] { Frame(); }, limit);
    }
    /// Starts `work` (a send) and waits, without running anything, until `count` more
    /// completions wait in the dispatcher than before it started, so the next frame delivers
    /// them together. The count is read before the work: a reply may be back before `work`
    /// returns.
    template <typename Work>
    bool DeliverAfter(Work&& work, std::size_t count = 1, std::chrono::milliseconds limit = kRealWaitLimit)
    {
        return AwaitGrowth([this] { return dispatcher.Pending(); }, std::forward<Work>(work), count, {}, limit);
    }
    /// Waits (without running anything) until n completions in all wait in the dispatcher. For
    /// the completions of work the test starts, DeliverAfter reads the count at the right time.
    bool WaitForDelivered(std::size_t n, std::chrono::milliseconds limit = kRealWaitLimit)
    {
        return PollUntil([&] { return dispatcher.Pending() >= n; }, {}, limit);
    }
    void Frame()
    {
        dispatcher.Drain();
        loop.RunFrame(1.0 / 60);
    }

    MainThreadDispatcher dispatcher;
    FrameLoop loop;
    Random random {7};
    HttpClient http;
};
