#pragma once

#include "engine/core/result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace httplib {
class Stream;
}
typedef struct ssl_ctx_st SSL_CTX;

/// Holds every client connection of the reference server, so that no client can hold a worker
/// it is not using. One thread watches all connections and reads whatever arrives (a
/// connection that trickles costs a socket and a small buffer, not a worker); a request goes to
/// a worker only once it is whole, within its limits and its time. Each connection answers its
/// pipelined requests in order. Connections per client address are bounded, and stopping
/// closes every connection at once.
class ConnectionGate {
public:
    struct Options {
        std::size_t maxRequestBytes = std::size_t {1} << 20;
        /// From a request's first byte to its last (headers and body).
        std::chrono::milliseconds requestTimeout {10'000};
        /// An open connection between requests.
        std::chrono::milliseconds idleTimeout {5'000};
        /// The longest wait for a client to take more of a reply.
        std::chrono::milliseconds writeTimeout {5'000};
        int maxConnectionsPerClient = 128;
        int maxConnections = 4096;
        int maxRequestsPerConnection = 1000;
        unsigned workers = 0; // 0: one per core, at least 8
    };
    /// Answers one whole request read from `stream`, as the library's router does: false, or
    /// connectionClosed set, closes the connection after the reply.
    using Answer = std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed)>;

    /// Binds host:port (port 0: a free one). `tls`, when given, makes every connection HTTPS; it
    /// is borrowed and must outlive the gate.
    static Result<std::unique_ptr<ConnectionGate>> Listen(const std::string& host, int port, Options options, SSL_CTX* tls);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    [[nodiscard]] int Port() const { return port; }
    /// Starts watching and answering on threads of its own.
    void Start(Answer answer);
    /// Closes the listening socket and every connection, breaking off replies under way, and
    /// joins the threads.
    void Stop();
    /// Client connections open now.
    [[nodiscard]] int OpenConnections() const { return openConnections; }

    /// The body bytes sent so far of the reply this thread is writing (0 outside one): what the
    /// access log reports, streamed bodies included.
    [[nodiscard]] static std::size_t BodyBytesSentOnThisThread();

private:
    struct Connection;

    ConnectionGate(int listenSocket, int port, Options options, SSL_CTX* tls);
    void RunLoop();
    void RunWorker();
    void AcceptAll();
    void ServeReadable(Connection& connection);
    void Dispatch(Connection& connection);
    /// Watches the connection for its next event (one at a time).
    void Arm(Connection& connection);
    void Refuse(Connection& connection, int status, std::string_view reason);
    void Drain(Connection& connection);
    void Close(Connection& connection);
    void CheckDeadlines();
    void TakeReturned();
    void CloseEverything();
    /// Answers the connection's request and any whole ones pipelined behind it; false when
    /// the connection is to close.
    bool AnswerAll(Connection& connection);
    void Wake();

    Options options;
    SSL_CTX* tls = nullptr;
    int listenSocket = -1;
    int epollHandle = -1;
    int wakeHandle = -1;
    int port = 0;
    Answer answer;

    // Owned by the watching thread; a connection handed to a worker is left alone until it
    // comes back through `returned`.
    std::unordered_map<int, std::unique_ptr<Connection>> connections;
    std::unordered_map<std::string, int> perClient;
    int busy = 0;
    bool acceptPaused = false;
    bool acceptFailing = false; // said once until an accept succeeds again
    std::chrono::steady_clock::time_point acceptResume;
    std::chrono::steady_clock::time_point lastDeadlineCheck;

    std::atomic<int> openConnections {0};
    std::atomic<bool> stopping {false};
    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<Connection*> ready; // whole requests waiting for a worker
    std::vector<std::pair<Connection*, bool>> returned; // answered; whether to keep it open
    bool wakePending = false; // the loop has been woken for what is in `returned`
    bool workersQuit = false;
    std::thread loop;
    std::vector<std::thread> workers;
};
