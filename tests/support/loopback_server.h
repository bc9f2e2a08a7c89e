#pragma once

#include "tests/support/wait.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

/// A cpp-httplib server (plain, or TLS when given an SSLServer and "https") on 127.0.0.1, run
/// on a thread of its own from Start() until Stop() or the end of the object. It listens on a
/// port of the system's choosing, or on a given one for a test that ends a server and starts
/// another on the same port. Routes are added before Start().
class LoopbackServer {
public:
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>(),
        std::string scheme = "http")
        : server(std::move(server))
        , scheme(std::move(scheme))
    {
    }
    ~LoopbackServer() { Stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& operator*() { return *server; }
    httplib::Server* operator->() { return server.get(); }

    /// Listens on `at` (0: a port of the system's choosing) and returns once it answers.
    void Start(int at = 0)
    {
        if (at == 0) {
            port = server->bind_to_any_port("127.0.0.1");
        } else {
            ASSERT_TRUE(server->bind_to_port("127.0.0.1", at)) << "port " << at;
            port = at;
        }
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server->listen_after_bind(); });
        ASSERT_TRUE(PollUntil([this] { return server->is_running(); }));
    }
    void Stop()
    {
        server->stop();
        if (thread.joinable())
            thread.join();
    }

    [[nodiscard]] int Port() const { return port; }
    [[nodiscard]] std::string Url(std::string_view path = "", std::string_view host = "127.0.0.1") const
    {
        return fmt::format("{}://{}:{}{}", scheme, host, port, path);
    }

private:
    std::unique_ptr<httplib::Server> server;
    std::string scheme;
    std::thread thread;
    int port = 0;
};
