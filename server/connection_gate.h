#pragma once

#include "engine/core/result.h"
#include "server/client_connections.h"
#include "server/trusted_proxies.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace httplib {
class Stream;
}
typedef struct ssl_ctx_st SSL_CTX;

/// Holds every client connection of the reference server, so that no client can hold a worker
/// it is not using. A few watching threads (one per core) share the connections and read
/// whatever arrives (a connection that trickles costs a socket and a small buffer, not a
/// worker); a request goes on only once it is whole, within its limits and its time. A request
/// the server calls quick (a small reply that waits for nothing) is answered by the watching
/// thread itself, its reply sent as the client takes it; any other goes to a worker. Each
/// connection answers its pipelined requests in order. Connections per client address are
/// bounded (behind a trusted proxy, per client it names, while a request of that client is
/// under way), and stopping closes every connection at once.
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
        /// Peers believed when they name a request's client (see TrustedProxies).
        std::vector<std::string> trustedProxies;
        unsigned workers = 0; // 0: one per core, at least 8
        unsigned watchers = 0; // 0: one per core this process may run on
    };
    /// Answers one whole request read from `stream`, as the library's router does: false, or
    /// connectionClosed set, closes the connection after the reply.
    using Answer = std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed)>;
    /// How a whole request on a plain connection may be answered on the watching thread that
    /// read it: not at all (a worker answers it), by the router, or already: `reply` then
    /// holds the whole reply, after which the connection closes or stays open.
    enum class QuickAnswer { No, Router, Given, GivenAndClose };
    /// The part of a given reply sent from a file after `reply`; `done` is told how many of its
    /// bytes went out, once they all have or the connection has closed.
    struct QuickFile {
        int handle = -1;
        std::size_t offset = 0;
        std::size_t length = 0;
        std::shared_ptr<const void> owner; // keeps the file open meanwhile
        std::function<void(std::size_t sent)> done;
    };
    /// Asked with the request in the framer's form, the client's address, and whether the
    /// connection closes after this reply (stopping, or its last request).
    using Quick = std::function<QuickAnswer(std::string_view request, std::string_view client, bool closeAfter, std::string& reply,
        QuickFile& file)>;

    /// Binds host:port (port 0: a free one). `tls`, when given, makes every connection HTTPS; it
    /// is borrowed and must outlive the gate.
    static Result<std::unique_ptr<ConnectionGate>> Listen(const std::string& host, int port, Options options, SSL_CTX* tls);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    [[nodiscard]] int Port() const { return port; }
    /// Starts watching and answering on threads of its own.
    void Start(Answer answer, Quick quick = {});
    /// Closes the listening socket and every connection, breaking off replies under way, and
    /// joins the threads.
    void Stop();
    /// Client connections open now.
    [[nodiscard]] int OpenConnections() const { return clients.Open(); }
    /// Connections counted for `client` now.
    [[nodiscard]] int OpenConnectionsOf(std::string_view client) const { return clients.OpenFor(client); }

    /// The body bytes sent so far of the reply this thread is writing (0 outside one): what the
    /// access log reports, streamed bodies included.
    [[nodiscard]] static std::size_t BodyBytesSentOnThisThread();
    /// For a handler of a quick request that finds it has to wait after all (a database write,
    /// say): true on a watching thread, where the request then goes to a worker and what the
    /// handler writes is dropped; false on a worker, where the handler goes on.
    static bool HandToWorker();
    /// Whether the request this thread is answering has been handed to a worker (its answer,
    /// and its log line, are the worker's).
    [[nodiscard]] static bool HandedToWorker();

    /// While it lives, the reply bytes this thread writes next are the same bytes as the file
    /// `handle` holds from `offset` on: on a plain connection they are sent from the file by
    /// the kernel, without a copy. The caller keeps the file open and unchanged meanwhile.
    class SameAsFile {
    public:
        SameAsFile(int handle, std::size_t offset);
        ~SameAsFile();
        SameAsFile(const SameAsFile&) = delete;
        SameAsFile& operator=(const SameAsFile&) = delete;
    };

private:
    struct Connection;
    struct Watcher;
    enum class Written { Done, Waiting, Closed };

    ConnectionGate(int listenSocket, int port, Options options, SSL_CTX* tls);
    void RunWatcher(Watcher& watcher);
    void RunWorker();
    void AcceptSome(Watcher& watcher);
    void ServeReadable(Connection& connection);
    void Dispatch(Connection& connection);
    /// Answers a quick request here; nullopt when it has gone to a worker after all.
    std::optional<Written> AnswerHere(Connection& connection);
    /// Sends what the connection holds of a reply answered here, as far as the client takes it.
    Written WriteHeld(Connection& connection);
    /// Tells a reply's file part how far it went, once.
    static void FinishHeldFile(Connection& connection);
    /// Watches the connection for what it waits for next: more of a request, or room for a reply.
    void Arm(Connection& connection);
    void Refuse(Connection& connection, int status, std::string_view reason);
    void Drain(Connection& connection);
    /// Counts a proxy's connection for the client its whole request names, and serves it as
    /// that client; false when that client holds all the connections it may.
    bool CountForRequestClient(Connection& connection);
    /// A proxy's connection between requests: counted for no client, serving the proxy.
    void UncountRequestClient(Connection& connection);
    void Close(Connection& connection);
    void CheckDeadlines(Watcher& watcher);
    void TakeReturned(Watcher& watcher);
    void CloseEverything(Watcher& watcher);
    void WatchListening(Watcher& watcher);
    /// Answers the connection's request and any whole ones pipelined behind it; false when
    /// the connection is to close.
    bool AnswerAll(Connection& connection);
    static void Wake(Watcher& watcher);

    Options options;
    SSL_CTX* tls = nullptr;
    int listenSocket = -1;
    int port = 0;
    Answer answer;
    Quick quick;

    // Each watcher owns its connections; one handed to a worker is left alone until it comes
    // back through the watcher's `returned`.
    std::vector<std::unique_ptr<Watcher>> watchers;
    TrustedProxies proxies;
    ClientConnections clients;
    std::atomic<bool> acceptFailing {false}; // said once until an accept succeeds again

    std::atomic<bool> stopping {false};
    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<Connection*> ready; // whole requests waiting for a worker
    bool workersQuit = false;
    std::vector<std::thread> workers;
};
