#include "server/connection_gate.h"

#include "engine/core/log.h"
#include "server/log_escape.h"
#include "server/request_framer.h"
#include "server/socket_transfer.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A TLS record carries at most 16 KiB of plain text, so one read can take a whole record.
constexpr std::size_t kReadPiece = std::size_t {16} << 10;
constexpr int kMaxEvents = 256;
// How often deadlines are checked, and so how late past its deadline a connection may close.
constexpr std::chrono::milliseconds kTick {50};
// After the process runs out of descriptors, accepting rests this long instead of spinning.
constexpr std::chrono::milliseconds kAcceptPause {100};
// After a refusal the rest of what the client sends is read and dropped for a while (at most
// this much), so that closing with unread bytes does not reset the connection before the
// client has read why.
constexpr std::chrono::milliseconds kLinger {1000};
constexpr std::size_t kLingerBytes = std::size_t {256} << 10;
// A quick request's reply larger than this is not quick after all: it goes to a worker.
constexpr std::size_t kMaxHeldReply = std::size_t {64} << 10;
// A body piece at least this large is sent on its own rather than copied behind the head.
constexpr std::size_t kJoinedPiece = std::size_t {4} << 10;

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslSession = std::unique_ptr<SSL, SslFree>;

std::string_view StatusText(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// The reason is put into the JSON text as it is, so it must hold no quotes, backslashes or control
// characters.
std::string RefusalReply(int status, std::string_view reason)
{
    const std::string body = fmt::format("{{\"error\":\"{}\"}}", reason);
    return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        status, StatusText(status), body.size(), body);
}

using SocketTransfer::PeerOf;
using SocketTransfer::ReadOutcome;
using SocketTransfer::WouldBlock;

} // namespace

struct ConnectionGate::Connection {
    explicit Connection(RequestFramer::Limits limits)
        : framer(limits)
    {
    }

    int handle = -1;
    std::string peer; // the address the connection comes from
    std::string address; // the client it serves now: the peer, or the one a trusted proxy names
    std::string countedFor; // the client it is counted for (empty: none)
    bool viaProxy = false;
    int port = 0;
    std::string localAddress;
    int localPort = -1; // not asked yet
    SslSession ssl;
    RequestFramer framer;
    Clock::time_point deadline;
    bool requestStarted = false; // the deadline is the request's, not the idle one
    bool busy = false;
    bool wantsWrite = false; // TLS has to send before it can read on
    std::uint32_t watchedFor = 0; // what the watcher's epoll waits for on it (0: nothing)
    bool lingering = false; // refused: what still arrives is dropped until the client closes
    std::size_t lingerBytes = 0;
    int served = 0;
    std::string request; // the whole request being answered
    Watcher* watcher = nullptr;
    std::string held; // a reply answered by the watcher, not yet all taken by the client
    std::size_t heldSent = 0;
    ConnectionGate::QuickFile heldFile; // and the part of it sent from a file
    std::size_t heldFileSent = 0;
    [[nodiscard]] bool HoldsReply() const { return !held.empty() || heldFile.handle >= 0; }
    bool closeAfterHeld = false;
};

// One event loop with its thread. While it runs, other threads reach it through wakeHandle and the
// fields under returnedMutex; the rest needs no lock.
struct ConnectionGate::Watcher {
    int epollHandle = -1;
    int wakeHandle = -1;
    // Owned by this watcher's thread.
    std::unordered_map<int, std::unique_ptr<Connection>> connections;
    // Connections that are queued, with a worker or waiting in `returned`. The watcher may not end
    // before this is back at 0.
    int busy = 0;
    bool acceptPaused = false;
    Clock::time_point acceptResume;
    Clock::time_point lastDeadlineCheck;
    std::thread thread;

    std::mutex returnedMutex;
    std::vector<std::pair<Connection*, bool>> returned; // answered by a worker; whether to keep it open
    bool wakePending = false; // the thread has been woken for what is in `returned`
};

namespace {

/// What a connection reads with; TLS may have to send before it can read on.
template <typename Connection>
ReadOutcome ReadSome(Connection& connection, std::string& into)
{
    return SocketTransfer::ReadSome({connection.handle, connection.ssl.get()}, into, kReadPiece, connection.wantsWrite);
}

template <typename Connection>
bool WriteAll(Connection& connection, std::string_view bytes, std::chrono::milliseconds timeout)
{
    return SocketTransfer::WriteAll({connection.handle, connection.ssl.get()}, bytes, timeout);
}

// The file the bytes being written are also in (see ConnectionGate::SameAsFile).
struct FileSource {
    int handle = -1;
    std::size_t offset = 0;
};
// The stream's write gets just a pointer and a length, so the matching file is passed beside it,
// per thread. SameAsFile sets it and ExchangeStream::write picks it up.
thread_local FileSource sameAsFile;

bool SendFileAll(int socket, FileSource source, std::size_t length, std::chrono::milliseconds timeout)
{
    return SocketTransfer::SendFileAll(socket, source.handle, source.offset, length, timeout);
}

/// What the library's router reads a request from and writes its reply to: the whole request
/// in memory, the reply to the client, or held whole in the connection for its watcher to send
/// (a quick reply). A sent reply's head waits for the first bytes of its body, so that a small
/// reply leaves in one piece. It counts the reply's body bytes for the log.
template <typename Connection>
class ExchangeStream final : public httplib::Stream {
public:
    // Send may wait for the client, which a worker can afford. Hold touches no socket, so a
    // watcher that answers a request is not held up by one slow client.
    enum class Mode { Send, Hold };

    ExchangeStream(Connection& connection, std::chrono::milliseconds writeTimeout, Mode mode)
        : connection(connection)
        , writeTimeout(writeTimeout)
        , mode(mode)
        , previous(current)
    {
        // Makes the body count reachable through CurrentBodyBytes without passing the stream
        // along. The destructor puts the former stream back, so nested streams on one thread have
        // to end in reverse order.
        current = this;
    }
    ~ExchangeStream() override { current = previous; }
    ExchangeStream(const ExchangeStream&) = delete;
    ExchangeStream& operator=(const ExchangeStream&) = delete;

    bool is_readable() const override { return offset < connection.request.size(); }
    bool is_writable() const override { return !failed; }
    ssize_t read(char* into, size_t size) override
    {
        // The request is complete in memory, so a read does not wait; behind its end it returns 0,
        // the end of the stream.
        const std::size_t take = std::min(size, connection.request.size() - offset);
        std::memcpy(into, connection.request.data() + offset, take);
        offset += take;
        return static_cast<ssize_t>(take);
    }
    ssize_t write(const char* bytes, size_t size) override
    {
        const std::string_view piece(bytes, size);
        if (failed)
            return -1;
        if (mode == Mode::Hold) {
            // The limit covers head and body together: with 65,000 bytes held, a piece of 1,000
            // would make 66,000, over the 65,536 allowed. The piece is refused whole, and
            // AnswerHere drops what was held before it.
            if (connection.held.size() + size > kMaxHeldReply) {
                failed = true;
                overflowed = true;
                return -1;
            }
            connection.held.append(piece);
            Meter(piece);
            return static_cast<ssize_t>(size);
        }
        // Gathers the head until body bytes arrive. A head of 200 bytes waits; a body piece of 300
        // is added behind it and all 500 leave in one send. A body piece of 8,192 is not copied:
        // the 200 go first and the piece follows by itself. Once `waiting` is empty again, later
        // pieces skip this block.
        if (matched < kHeadEnd.size() || !waiting.empty()) {
            const bool headWasWhole = matched == kHeadEnd.size();
            // This is also how the first piece of a file reply gets to sendfile: what is joined to
            // the head goes out from memory, without its file.
            if (headWasWhole && size >= kJoinedPiece) {
                if (!Send(waiting))
                    return -1;
                waiting.clear();
            } else {
                waiting.append(piece);
                Meter(piece);
                if (matched < kHeadEnd.size() || bodyBytes == 0)
                    return static_cast<ssize_t>(size); // the body's first bytes go with the head
                if (!Send(waiting))
                    return -1;
                waiting.clear();
                return static_cast<ssize_t>(size);
            }
        }
        // While a SameAsFile is alive, the file's bytes at its offset have to equal this piece,
        // since they may be sent in its place.
        if (!Send(piece, sameAsFile))
            return -1;
        Meter(piece);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& remotePort) const override
    {
        ip = connection.address;
        remotePort = connection.port;
    }
    void get_local_ip_and_port(std::string& ip, int& localPort) const override
    {
        // When getsockname fails, the outputs stay untouched and the next call asks again, because
        // localPort is still negative.
        if (connection.localPort < 0) { // asked once per connection
            sockaddr_storage address {};
            socklen_t length = sizeof address;
            if (::getsockname(connection.handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                return;
            std::tie(connection.localAddress, connection.localPort) = PeerOf(address);
        }
        ip = connection.localAddress;
        localPort = connection.localPort;
    }
    // The library turns away descriptors it could not select() on; it never waits on ours.
    socket_t socket() const override { return connection.handle < FD_SETSIZE ? connection.handle : INVALID_SOCKET; }

    /// Sends what is still waiting (a reply without a body); false when that fails.
    bool Finish()
    {
        // A reply without a body does not meet the condition that sends `waiting` in write(), so
        // without this call its head would not leave. A held reply has nothing waiting here.
        if (!failed && !waiting.empty() && Send(waiting))
            waiting.clear();
        return !failed;
    }
    [[nodiscard]] bool Failed() const { return failed; }
    /// A held reply grew past what a quick one may be.
    [[nodiscard]] bool Overflowed() const { return overflowed; }
    [[nodiscard]] static std::size_t CurrentBodyBytes() { return current ? current->bodyBytes : 0; }

private:
    static constexpr std::string_view kHeadEnd = "\r\n\r\n";

    bool Send(std::string_view bytes, FileSource file = {})
    {
        // sendfile would put the file on the wire unencrypted, so a TLS connection sends the copy
        // from memory instead.
        const bool sent = file.handle >= 0 && !connection.ssl ? SendFileAll(connection.handle, file, bytes.size(), writeTimeout)
                                                                : WriteAll(connection, bytes, writeTimeout);
        // A failure stays: part of the bytes may have gone out already, and anything sent after
        // the gap would garble the reply.
        failed = failed || !sent;
        return !failed;
    }
    /// Counts what follows the first blank line of the reply: its body.
    void Meter(std::string_view bytes)
    {
        // `matched` is kept between calls, so a blank line split over two writes is found too:
        // "\r\n\r" takes it to 3 and "\n" in the next piece to 4. When the blank line ends at
        // index 5 of a piece of 10 bytes, the turn at index 6 adds 10 - 6 = 4 body bytes.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (matched == kHeadEnd.size()) {
                bodyBytes += bytes.size() - i;
                return;
            }
            // After a mismatch a '\r' may itself begin the head's end, so it counts as 1 rather
            // than 0.
            matched = bytes[i] == kHeadEnd[matched] ? matched + 1 : (bytes[i] == '\r' ? 1 : 0);
        }
    }

    Connection& connection;
    std::chrono::milliseconds writeTimeout;
    Mode mode;
    std::size_t offset = 0;
    bool failed = false;
    bool overflowed = false;
    std::string waiting; // the head (and what came with it), not sent yet
    std::size_t matched = 0; // bytes of the head's end seen so far
    std::size_t bodyBytes = 0;
    ExchangeStream* previous = nullptr;
    static thread_local ExchangeStream* current;
};

template <typename Connection>
thread_local ExchangeStream<Connection>* ExchangeStream<Connection>::current = nullptr;

// Set while a watcher answers a quick request: whether it has been handed to a worker.
thread_local bool* handingToWorker = nullptr;

/// The cores this process may run on.
unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask may allow fewer cores than the machine has, and a watcher beyond those
    // would just compete with the others.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the number is unknown, and at least one watcher is
    // needed.
    return std::max(1U, std::thread::hardware_concurrency());
}

} // namespace

std::size_t ConnectionGate::BodyBytesSentOnThisThread() { return ExchangeStream<Connection>::CurrentBodyBytes(); }

// Works while AnswerHere runs the router on this thread. It then discards what was written and a
// worker answers the request again from its start, so a handler should call this before it changes
// anything. On a worker the result is false, and the handler does the work itself.
bool ConnectionGate::HandToWorker()
{
    if (!handingToWorker)
        return false;
    *handingToWorker = true;
    return true;
}

bool ConnectionGate::HandedToWorker() { return handingToWorker && *handingToWorker; }

// Does not own the descriptor, which has to stay open for this object's lifetime. The end of that
// lifetime resets to "no file", not to an outer object's file, so these are not for nesting.
ConnectionGate::SameAsFile::SameAsFile(int handle, std::size_t offset) { sameAsFile = FileSource {handle, offset}; }

ConnectionGate::SameAsFile::~SameAsFile() { sameAsFile = FileSource {}; }

Result<std::unique_ptr<ConnectionGate>> ConnectionGate::Listen(const std::string& host, int port, Options options, SSL_CTX* tls)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found); error != 0)
        return Error {fmt::format("cannot listen on {}:{}: {}", host, port, ::gai_strerror(error))};
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    std::string failure = "no address";
    // A name may give several addresses. The first that can be bound and listened on is taken; if
    // none can, the last failure is reported.
    for (const addrinfo* address = found; address; address = address->ai_next) {
        // The socket is non-blocking because several watchers may wake for one client. Those that
        // come too late get EAGAIN instead of hanging in accept.
        const int handle = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (handle < 0)
            continue;
        // Only this process may listen on its port: a second server on the same port (which
        // SO_REUSEPORT would allow) could answer the game in place of this one.
        int yes = 1;
        ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(handle, address->ai_addr, address->ai_addrlen) == 0 && ::listen(handle, SOMAXCONN) == 0) {
            sockaddr_storage bound {};
            socklen_t length = sizeof bound;
            ::getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length);
            // The port is read back from the socket, because with port 0 the system picks one.
            return std::unique_ptr<ConnectionGate>(new ConnectionGate(handle, PeerOf(bound).second, options, tls));
        }
        // Read before close(), which may change errno.
        failure = std::strerror(errno);
        ::close(handle);
    }
    return Error {fmt::format("cannot listen on {}:{}: {}", host, port, failure)};
}

ConnectionGate::ConnectionGate(int listenSocket, int port, Options options, SSL_CTX* tls)
    : options(options)
    , tls(tls)
    , listenSocket(listenSocket)
    , port(port)
    , proxies(options.trustedProxies)
    , clients(options.maxConnectionsPerClient, options.maxConnections)
{
    const unsigned count = options.watchers > 0 ? options.watchers : UsableCores();
    for (unsigned i = 0; i < count; ++i) {
        auto watcher = std::make_unique<Watcher>();
        watcher->epollHandle = ::epoll_create1(EPOLL_CLOEXEC);
        watcher->wakeHandle = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = watcher->wakeHandle;
        ::epoll_ctl(watcher->epollHandle, EPOLL_CTL_ADD, watcher->wakeHandle, &event);
        WatchListening(*watcher);
        watchers.push_back(std::move(watcher));
    }
}

ConnectionGate::~ConnectionGate()
{
    Stop();
    // Stop does nothing on a gate that was not started, so the listening socket may still be open
    // here; otherwise Stop has closed it and left -1.
    if (listenSocket >= 0)
        ::close(listenSocket);
    for (const auto& watcher : watchers) {
        ::close(watcher->epollHandle);
        ::close(watcher->wakeHandle);
    }
}

void ConnectionGate::WatchListening(Watcher& watcher)
{
    // One watcher wakes for a new connection, not all of them.
    epoll_event event {};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.fd = listenSocket;
    // A kernel without EPOLLEXCLUSIVE turns the flag down. With the plain watch more watchers wake
    // per client, and those without a connection to accept go back to waiting.
    if (::epoll_ctl(watcher.epollHandle, EPOLL_CTL_ADD, listenSocket, &event) != 0) {
        event.events = EPOLLIN;
        ::epoll_ctl(watcher.epollHandle, EPOLL_CTL_ADD, listenSocket, &event);
    }
}

void ConnectionGate::Start(Answer answerRequest, Quick quickRequest)
{
    // A second call while the threads run changes nothing.
    if (!workers.empty())
        return;
    // Both are set before any thread starts, so the threads can read them without a lock.
    answer = std::move(answerRequest);
    quick = std::move(quickRequest);
    // A worker may sit waiting for a slow client, so there are at least 8 even on a small machine:
    // 4 hardware threads give 8 workers, 16 give 16.
    const unsigned count = options.workers > 0 ? options.workers : std::max(8U, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i)
        workers.emplace_back([this] { RunWorker(); });
    for (const auto& watcher : watchers)
        watcher->thread = std::thread([this, &watcher = *watcher] { RunWatcher(watcher); });
}

void ConnectionGate::Stop()
{
    if (workers.empty())
        return;
    // Set before the wake-ups, so that a woken watcher sees it and leaves its loop.
    stopping = true;
    for (const auto& watcher : watchers)
        Wake(*watcher);
    // The workers are still running here. CloseEverything waits for the connections they have, and
    // would wait forever if they had quit first.
    for (const auto& watcher : watchers)
        watcher->thread.join();
    ::close(listenSocket);
    // Closed and reset after the watchers have ended, since they compare descriptors with it.
    listenSocket = -1;
    {
        std::lock_guard lock(queueMutex);
        workersQuit = true;
    }
    queueReady.notify_all();
    for (std::thread& worker : workers)
        worker.join();
    workers.clear();
}

void ConnectionGate::Wake(Watcher& watcher)
{
    // An eventfd adds up what is written, so several wake-ups before a read count as one. The
    // result can be ignored: a full counter is readable anyway.
    const std::uint64_t one = 1;
    (void)!::write(watcher.wakeHandle, &one, sizeof one);
}

void ConnectionGate::RunWatcher(Watcher& watcher)
{
    std::array<epoll_event, kMaxEvents> events {};
    watcher.lastDeadlineCheck = Clock::now();
    while (!stopping) {
        // Returns after a tick even without events, which keeps the deadline checks going. An
        // interrupted wait gives -1, and the loop over the events is skipped.
        const int count = ::epoll_wait(watcher.epollHandle, events.data(), kMaxEvents, static_cast<int>(kTick.count()));
        for (int i = 0; i < count; ++i) {
            const int handle = events[static_cast<std::size_t>(i)].data.fd;
            if (handle == watcher.wakeHandle) {
                std::uint64_t drained = 0;
                (void)!::read(watcher.wakeHandle, &drained, sizeof drained);
                continue;
            }
            if (handle == listenSocket) {
                AcceptSome(watcher);
                continue;
            }
            // Looked up by descriptor, because an earlier event of the same batch may have closed
            // the connection, and a stored pointer would dangle.
            const auto found = watcher.connections.find(handle);
            if (found == watcher.connections.end() || found->second->busy)
                continue;
            // A hang-up without an error goes on to ServeReadable, where the next read or write
            // comes upon it.
            if ((events[static_cast<std::size_t>(i)].events & EPOLLERR) != 0)
                Close(*found->second);
            else
                ServeReadable(*found->second);
        }
        // Runs on each turn, whatever woke the loop, so the wake event itself just needs draining.
        TakeReturned(watcher);
        const Clock::time_point now = Clock::now();
        if (now - watcher.lastDeadlineCheck >= kTick) {
            watcher.lastDeadlineCheck = now;
            CheckDeadlines(watcher);
        }
        if (watcher.acceptPaused && now >= watcher.acceptResume) {
            watcher.acceptPaused = false;
            WatchListening(watcher);
        }
    }
    CloseEverything(watcher);
}

void ConnectionGate::CloseEverything(Watcher& watcher)
{
    ::epoll_ctl(watcher.epollHandle, EPOLL_CTL_DEL, listenSocket, nullptr);
    {
        // Requests no worker has taken yet are not answered.
        std::lock_guard lock(queueMutex);
        // Here both locks are held at once, queueMutex first. Elsewhere they are taken one at a
        // time, and new code that needs both has to keep this order.
        std::lock_guard returnedLock(watcher.returnedMutex);
        // Moves this watcher's waiting connections out of the queue and into `returned`, marked
        // not to be kept. TakeReturned then closes them and lowers `busy` as it does for answered
        // ones.
        const auto mine = std::stable_partition(ready.begin(), ready.end(),
            [&watcher](const Connection* waiting) { return waiting->watcher != &watcher; });
        for (auto waiting = mine; waiting != ready.end(); ++waiting)
            watcher.returned.emplace_back(*waiting, false);
        ready.erase(mine, ready.end());
    }
    // Collected first, because Close erases from the map that is being walked.
    std::vector<Connection*> idle;
    for (auto& [handle, connection] : watcher.connections) {
        if (connection->busy)
            ::shutdown(handle, SHUT_RDWR); // the worker's next write fails at once
        else
            idle.push_back(connection.get());
    }
    for (Connection* connection : idle)
        Close(*connection);
    // The workers still hold pointers to these connections, so the watcher stays until the last is
    // back. TakeReturned closes each of them, as `stopping` is set.
    while (watcher.busy > 0) {
        epoll_event event {};
        ::epoll_wait(watcher.epollHandle, &event, 1, static_cast<int>(kTick.count()));
        std::uint64_t drained = 0;
        (void)!::read(watcher.wakeHandle, &drained, sizeof drained);
        TakeReturned(watcher);
    }
}

void ConnectionGate::AcceptSome(Watcher& watcher)
{
    // One connection per wake-up (the listening socket stays ready while more wait), so that
    // a burst of connections spreads over the watchers instead of landing on the first.
    for (int attempts = 0; attempts < 2; ++attempts) {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        const int handle = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (handle < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (!acceptFailing.exchange(true))
                    Log::Warning("server: cannot accept more connections ({}); pausing", std::strerror(errno));
                ::epoll_ctl(watcher.epollHandle, EPOLL_CTL_DEL, listenSocket, nullptr);
                watcher.acceptPaused = true;
                watcher.acceptResume = Clock::now() + kAcceptPause;
            }
            return;
        }
        acceptFailing = false;
        auto [peerAddress, peerPort] = PeerOf(address);
        // A trusted proxy speaks for many clients: its connection is counted for the client of
        // each request it carries, once that request's head has been read.
        const bool viaProxy = proxies.Trusts(peerAddress);
        if (!clients.Admit(viaProxy ? std::string_view {} : std::string_view(peerAddress))) {
            Log::Info("server: {} refused: too many connections", EscapeForLog(peerAddress));
            if (!tls) {
                const std::string reply = RefusalReply(503, "too many connections");
                (void)!::send(handle, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(handle);
            return;
        }
        int yes = 1;
        ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>(RequestFramer::Limits {.maxBodyBytes = options.maxRequestBytes});
        connection->handle = handle;
        connection->address = peerAddress;
        connection->countedFor = viaProxy ? std::string() : peerAddress;
        connection->peer = std::move(peerAddress);
        connection->viaProxy = viaProxy;
        connection->port = peerPort;
        connection->watcher = &watcher;
        connection->deadline = Clock::now() + options.idleTimeout;
        if (tls) {
            connection->ssl.reset(SSL_new(tls));
            if (!connection->ssl || SSL_set_fd(connection->ssl.get(), handle) != 1) {
                ERR_clear_error();
                clients.Release(connection->countedFor);
                ::close(handle);
                return;
            }
            SSL_set_accept_state(connection->ssl.get());
        }
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = handle;
        ::epoll_ctl(watcher.epollHandle, EPOLL_CTL_ADD, handle, &event);
        connection->watchedFor = EPOLLIN;
        watcher.connections.emplace(handle, std::move(connection));
        return;
    }
}

void ConnectionGate::ServeReadable(Connection& connection)
{
    if (connection.lingering)
        return Drain(connection);
    if (connection.HoldsReply()) {
        switch (WriteHeld(connection)) {
        case Written::Waiting:
            return Arm(connection);
        case Written::Closed:
            return Close(connection);
        case Written::Done:
            break;
        }
    }
    std::string bytes;
    // After a reply given here the socket is not read again at once: watching is
    // level-triggered, so bytes still waiting there bring the connection back.
    bool mayRead = true;
    for (;;) {
        RequestFramer::Progress progress = connection.framer.Advance();
        while (progress == RequestFramer::Progress::NeedMore && mayRead) {
            const ReadOutcome outcome = ReadSome(connection, bytes);
            if (outcome == ReadOutcome::Closed)
                return Close(connection);
            if (outcome == ReadOutcome::WouldBlock)
                break;
            progress = connection.framer.Feed(bytes);
        }
        if (progress == RequestFramer::Progress::Refused) {
            const RequestFramer::Refusal& refusal = connection.framer.GetRefusal();
            return Refuse(connection, refusal.status, refusal.reason);
        }
        if (connection.framer.TakeContinueRequest()
            && !WriteAll(connection, "HTTP/1.1 100 Continue\r\n\r\n", std::chrono::milliseconds {0}))
            return Close(connection);
        if (progress == RequestFramer::Progress::Complete) {
            connection.request = connection.framer.TakeRequest();
            if (!CountForRequestClient(connection))
                return Refuse(connection, 503, "too many connections");
            const QuickAnswer how = connection.ssl || !quick ? QuickAnswer::No
                : quick(connection.request, connection.address, stopping || connection.served + 1 >= options.maxRequestsPerConnection,
                    connection.held, connection.heldFile);
            std::optional<Written> written;
            if (how == QuickAnswer::Router) {
                written = AnswerHere(connection);
            } else if (how == QuickAnswer::Given || how == QuickAnswer::GivenAndClose) {
                ++connection.served;
                connection.request.clear();
                connection.closeAfterHeld = how == QuickAnswer::GivenAndClose;
                connection.requestStarted = false;
                written = WriteHeld(connection);
            }
            if (written) {
                if (*written == Written::Closed)
                    return Close(connection);
                if (*written == Written::Waiting)
                    return Arm(connection);
                mayRead = false;
                continue; // on to a next request already here
            }
            return Dispatch(connection);
        }
        if (!connection.requestStarted && connection.framer.HasStarted()) {
            connection.requestStarted = true;
            connection.deadline = Clock::now() + options.requestTimeout;
        }
        return Arm(connection);
    }
}

std::optional<ConnectionGate::Written> ConnectionGate::AnswerHere(Connection& connection)
{
    // The router runs on trial with a stream that just collects. HandToWorker sets this flag
    // through the thread's pointer, which is taken back once the router returns.
    bool handedOver = false;
    handingToWorker = &handedOver;
    bool keep = false;
    bool overflowed = false;
    {
        ExchangeStream<Connection> stream(connection, options.writeTimeout, ExchangeStream<Connection>::Mode::Hold);
        // `served` does not count this request yet: with a limit of 100, the one that finds 99 is
        // the last.
        const bool closeAfter = stopping || connection.served + 1 >= options.maxRequestsPerConnection;
        bool closed = false;
        const bool answered = answer(stream, closeAfter, closed);
        keep = answered && !closed && !closeAfter && !stream.Failed();
        overflowed = stream.Overflowed();
    }
    handingToWorker = nullptr;
    if (handedOver || overflowed) {
        // The request itself is kept, as the worker reads it again from the start. It is not
        // counted in `served` here because AnswerAll does that.
        connection.held.clear();
        return std::nullopt;
    }
    ++connection.served;
    connection.request.clear();
    // The reply is still sent in full before the connection closes.
    connection.closeAfterHeld = !keep;
    connection.requestStarted = false;
    return WriteHeld(connection);
}

ConnectionGate::Written ConnectionGate::WriteHeld(Connection& connection)
{
    while (connection.heldSent < connection.held.size()) {
        // A head with a file part to follow waits for it, so they leave in full segments.
        const ssize_t sent = ::send(connection.handle, connection.held.data() + connection.heldSent,
            connection.held.size() - connection.heldSent, MSG_NOSIGNAL | (connection.heldFile.handle >= 0 ? MSG_MORE : 0));
        if (sent > 0) {
            connection.heldSent += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && WouldBlock()) {
            connection.deadline = Clock::now() + options.writeTimeout;
            return Written::Waiting;
        }
        return Written::Closed;
    }
    while (connection.heldFile.handle >= 0 && connection.heldFileSent < connection.heldFile.length) {
        auto offset = static_cast<off_t>(connection.heldFile.offset + connection.heldFileSent);
        const ssize_t sent = ::sendfile(connection.handle, connection.heldFile.handle, &offset,
            connection.heldFile.length - connection.heldFileSent);
        if (sent > 0) {
            connection.heldFileSent += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && WouldBlock()) {
            connection.deadline = Clock::now() + options.writeTimeout;
            return Written::Waiting;
        }
        return Written::Closed;
    }
    FinishHeldFile(connection);
    connection.held.clear();
    connection.heldSent = 0;
    if (connection.closeAfterHeld)
        return Written::Closed;
    UncountRequestClient(connection);
    connection.deadline = Clock::now() + options.idleTimeout;
    return Written::Done;
}

void ConnectionGate::FinishHeldFile(Connection& connection)
{
    if (connection.heldFile.handle < 0)
        return;
    // Gets the number of bytes sent from the file, which is below the length when the client left
    // early.
    if (connection.heldFile.done)
        connection.heldFile.done(connection.heldFileSent);
    // Resets the handle to -1, so the later call from Close does nothing and `done` runs once per
    // file.
    connection.heldFile = QuickFile {};
    connection.heldFileSent = 0;
}

void ConnectionGate::Arm(Connection& connection)
{
    // Watching is level-triggered and changes only when what the connection waits for does,
    // so a connection answered here costs no call per request.
    const std::uint32_t wanted = connection.wantsWrite || connection.HoldsReply() ? EPOLLOUT : EPOLLIN;
    if (connection.watchedFor == wanted)
        return;
    epoll_event event {};
    event.events = wanted;
    event.data.fd = connection.handle;
    ::epoll_ctl(connection.watcher->epollHandle, EPOLL_CTL_MOD, connection.handle, &event);
    connection.watchedFor = wanted;
}

void ConnectionGate::Dispatch(Connection& connection)
{
    // Nothing is watched while a worker has it (a hang-up is told once at most, and skipped).
    epoll_event event {};
    event.events = EPOLLONESHOT;
    event.data.fd = connection.handle;
    ::epoll_ctl(connection.watcher->epollHandle, EPOLL_CTL_MOD, connection.handle, &event);
    // Matches neither of the values Arm asks for, so its next call sets the watch again.
    connection.watchedFor = 0;
    connection.busy = true;
    ++connection.watcher->busy;
    {
        std::lock_guard lock(queueMutex);
        // A worker may have the connection from here on, so the watcher finishes its own changes
        // to it before this.
        ready.push_back(&connection);
    }
    queueReady.notify_one();
}

void ConnectionGate::Refuse(Connection& connection, int status, std::string_view reason)
{
    Log::Info("server: {} refused: {} {}", EscapeForLog(connection.address), status, reason);
    // The refusal is small; a client that cannot take it at once does not get it.
    if (!WriteAll(connection, RefusalReply(status, reason), std::chrono::milliseconds {0}) || connection.ssl)
        return Close(connection);
    ::shutdown(connection.handle, SHUT_WR);
    // The sending side has been shut, so the client sees the reply's end while its remaining bytes
    // are still read. TLS connections were closed above, because Drain reads the bare socket.
    connection.lingering = true;
    connection.deadline = Clock::now() + kLinger;
    Drain(connection);
}

bool ConnectionGate::CountForRequestClient(Connection& connection)
{
    if (!connection.viaProxy)
        return true;
    const std::string_view request = connection.request;
    const std::size_t headEnd = request.find("\r\n\r\n");
    std::string client = proxies.ClientOf(connection.peer, headEnd == std::string_view::npos ? request : request.substr(0, headEnd + 2));
    connection.address = client;
    if (clients.Move(connection.countedFor, client)) {
        connection.countedFor = std::move(client);
        return true;
    }
    connection.countedFor.clear();
    return false;
}

void ConnectionGate::UncountRequestClient(Connection& connection)
{
    if (!connection.viaProxy)
        return;
    clients.Move(connection.countedFor, {});
    connection.countedFor.clear();
    connection.address = connection.peer;
}

void ConnectionGate::Drain(Connection& connection)
{
    std::array<char, kReadPiece> dropped;
    for (;;) {
        const ssize_t got = ::recv(connection.handle, dropped.data(), dropped.size(), 0);
        // The linger deadline is not moved, so CheckDeadlines ends this even if the client keeps
        // sending.
        if (got < 0 && WouldBlock())
            return Arm(connection);
        connection.lingerBytes += got > 0 ? static_cast<std::size_t>(got) : 0;
        // 256 KiB are 16 full pieces, so with full reads the 17th goes over the limit.
        if (got <= 0 || connection.lingerBytes > kLingerBytes)
            return Close(connection);
    }
}

void ConnectionGate::Close(Connection& connection)
{
    FinishHeldFile(connection);
    const int handle = connection.handle;
    Watcher& watcher = *connection.watcher;
    ::epoll_ctl(watcher.epollHandle, EPOLL_CTL_DEL, handle, nullptr);
    clients.Release(connection.countedFor);
    watcher.connections.erase(handle); // the connection is gone from here on
    ::close(handle);
}

void ConnectionGate::CheckDeadlines(Watcher& watcher)
{
    const Clock::time_point now = Clock::now();
    // Collected first, because Refuse and Close may erase from the map.
    std::vector<Connection*> late;
    for (auto& [handle, connection] : watcher.connections) {
        if (!connection->busy && now >= connection->deadline)
            late.push_back(connection.get());
    }
    for (Connection* connection : late) {
        // A request that came in part is told why. An idle client has asked nothing, and in the
        // middle of a held reply a second status line would be read as part of that reply.
        if (connection->requestStarted && !connection->lingering && !connection->HoldsReply())
            Refuse(*connection, 408, "request not complete in time");
        else
            Close(*connection);
    }
}

void ConnectionGate::TakeReturned(Watcher& watcher)
{
    std::vector<std::pair<Connection*, bool>> answered;
    {
        std::lock_guard lock(watcher.returnedMutex);
        if (watcher.returned.empty())
            return;
        // Taken over in one go, so workers can hand back more while these are served without the
        // lock.
        answered.swap(watcher.returned);
        // Cleared under the same lock as the swap, so a connection returned after it wakes the
        // watcher again.
        watcher.wakePending = false;
    }
    for (auto [connection, keep] : answered) {
        // From here on the connection is the watcher's again.
        connection->busy = false;
        --watcher.busy;
        connection->request.clear();
        if (!keep || stopping) {
            Close(*connection);
            continue;
        }
        connection->requestStarted = false;
        connection->deadline = Clock::now() + options.idleTimeout;
        // Bytes of the next request may be held already: by the framer (its deadline starts
        // now) or, decrypted, by TLS, which the socket will not signal again.
        if (connection->ssl && SSL_pending(connection->ssl.get()) > 0)
            ServeReadable(*connection);
        else if (connection->framer.HasStarted())
            ServeReadable(*connection);
        else
            Arm(*connection);
    }
}

void ConnectionGate::RunWorker()
{
    for (;;) {
        Connection* connection = nullptr;
        {
            std::unique_lock lock(queueMutex);
            queueReady.wait(lock, [this] { return workersQuit || !ready.empty(); });
            if (ready.empty())
                return;
            connection = ready.front();
            ready.pop_front();
        }
        const bool keep = AnswerAll(*connection);
        // Answered, a proxy's connection stops counting for its client at once, not when its
        // watcher next looks: the client may already be sending its next request elsewhere.
        UncountRequestClient(*connection);
        Watcher& watcher = *connection->watcher;
        bool wake = false;
        {
            // One wake-up serves every connection returned before the watcher takes them.
            std::lock_guard lock(watcher.returnedMutex);
            watcher.returned.emplace_back(connection, keep);
            wake = !watcher.wakePending;
            watcher.wakePending = true;
        }
        if (wake)
            Wake(watcher);
    }
}

bool ConnectionGate::AnswerAll(Connection& connection)
{
    for (;;) {
        ExchangeStream<Connection> stream(connection, options.writeTimeout, ExchangeStream<Connection>::Mode::Send);
        ++connection.served;
        const bool closeAfter = stopping || connection.served >= options.maxRequestsPerConnection;
        bool closed = false;
        const bool answered = answer(stream, closeAfter, closed);
        if (!stream.Finish() || !answered || closed || closeAfter)
            return false;
        switch (connection.framer.Advance()) {
        case RequestFramer::Progress::Complete:
            connection.request = connection.framer.TakeRequest();
            if (!CountForRequestClient(connection)) {
                Log::Info("server: {} refused: too many connections", EscapeForLog(connection.address));
                (void)WriteAll(connection, RefusalReply(503, "too many connections"), options.writeTimeout);
                return false;
            }
            continue;
        case RequestFramer::Progress::Refused: {
            const RequestFramer::Refusal& refusal = connection.framer.GetRefusal();
            Log::Info("server: {} refused: {} {}", EscapeForLog(connection.address), refusal.status, refusal.reason);
            (void)WriteAll(connection, RefusalReply(refusal.status, refusal.reason), options.writeTimeout);
            return false;
        }
        case RequestFramer::Progress::NeedMore:
            return true;
        }
    }
}
