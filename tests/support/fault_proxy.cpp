/*
 * A loopback TCP proxy that puts a chosen fault between a client and a server on another local
 * port. One thread accepts connections and gives each a thread of its own, which runs Serve with
 * the fault in force when the connection arrived. The connection is then reset, left unanswered,
 * given a canned reply, shown a TLS certificate, or relayed upstream with its reply delayed, cut
 * or dripped. The loops wait in short polls so that they notice the stopping flag, which the
 * destructor sets before it joins the threads.
 */
#include "tests/support/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMilliseconds = 50;

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int ConnectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Goes on after a short send, and gives up on an error or when the socket's send time limit runs
// out. MSG_NOSIGNAL turns a peer that has hung up into a failed send instead of a SIGPIPE that
// would end the test process.
bool SendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

/// Waits up to one poll period for fd to be readable; false on time-out.
bool Readable(int fd)
{
    // A hang-up or socket error also counts as readable, so the caller's next recv or accept
    // reports it.
    pollfd entry {fd, POLLIN, 0};
    return ::poll(&entry, 1, kPollMilliseconds) > 0;
}

/// The Content-Length a message head gives; 0 without one.
std::size_t ContentLength(std::string_view head)
{
    // Knows just these two spellings. Up to 20 characters after the name are parsed, and parsing
    // stops at the first non-digit, so "Content-Length: 12" followed by a line end gives 12.
    for (const char* name : {"Content-Length: ", "content-length: "}) {
        const std::size_t at = head.find(name);
        if (at != std::string_view::npos)
            return std::strtoul(std::string(head.substr(at + std::strlen(name), 20)).c_str(), nullptr, 10);
    }
    return 0;
}

/// Reads what the client sent of its request: the head and, when it says so, its body.
bool ReadRequest(int client, const std::atomic<bool>& stopping)
{
    std::string request;
    char buffer[4096];
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!stopping && Clock::now() < deadline) {
        if (!Readable(client))
            continue;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        // A client that hangs up after sending something still counts as having made a request;
        // one that sent nothing does not.
        if (got <= 0)
            return !request.empty();
        request.append(buffer, static_cast<std::size_t>(got));
        const std::size_t headEnd = request.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            continue;
        // The 4 is the blank line that ends the head: with headEnd at 60 and a Content-Length of
        // 10, the request is whole at 74 bytes.
        if (request.size() >= headEnd + 4 + ContentLength(std::string_view(request).substr(0, headEnd)))
            return true;
    }
    return false;
}

} // namespace

// Binds with port 0, so the kernel picks a free port, which getsockname reads back. On failure
// listener is -1 and no thread is started. The accept thread comes last because it uses the
// listener at once.
FaultProxy::FaultProxy(int upstreamPort, std::filesystem::path certificate, std::filesystem::path key)
    : upstream(upstreamPort)
    , certificate(std::move(certificate))
    , key(std::move(key))
{
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 256) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener);
        listener = -1;
        return;
    }
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { AcceptLoop(); });
}

// The order matters: the acceptor is joined first so that no connection can be added after the
// list is taken, and the listener is closed last because the acceptor polls it. The connections
// are joined outside the lock.
FaultProxy::~FaultProxy()
{
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    std::vector<std::thread> running;
    {
        std::lock_guard lock(mutex);
        running.swap(connections);
    }
    for (std::thread& connection : running)
        connection.join();
    if (listener >= 0)
        ::close(listener);
}

const char* FaultProxy::Name(Fault fault)
{
    // Without a default label the compiler can warn when a new Fault has no name here.
    switch (fault) {
    case Fault::None: return "none";
    case Fault::Refuse: return "refuse";
    case Fault::BlackHole: return "black_hole";
    case Fault::Delay: return "delay";
    case Fault::CutMidBody: return "cut_mid_body";
    case Fault::Drip: return "drip";
    case Fault::ServerError: return "server_error";
    case Fault::BadRequest: return "bad_request";
    case Fault::HugeBody: return "huge_body";
    case Fault::RedirectFile: return "redirect_file";
    case Fault::RedirectFtp: return "redirect_ftp";
    case Fault::BadCertificate: return "bad_certificate";
    }
    return "?";
}

void FaultProxy::AcceptLoop()
{
    while (!Stopping()) {
        if (!Readable(listener))
            continue;
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        ++accepted;
        // A client that stops reading cannot hold a sending thread past the proxy's end.
        const timeval sendLimit {1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        // Copied once per connection, so changing the fault affects later connections and leaves
        // running ones as they are.
        const Fault mode = fault;
        std::lock_guard lock(mutex);
        // Finished threads stay in the list until the destructor joins them.
        connections.emplace_back([this, client, mode] { Serve(client, mode); });
    }
}

// Owns the client socket: the handlers return without closing it, and the single close at the end
// serves every mode.
void FaultProxy::Serve(int client, Fault mode)
{
    switch (mode) {
    case Fault::Refuse: {
        const linger reset {1, 0}; // close with a reset, as a port nobody listens on answers
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        break;
    }
    case Fault::BlackHole: {
        // Keeps reading and discarding, so the client can send its whole request and then waits
        // for a reply that never comes, until it hangs up or the proxy stops.
        char buffer[4096];
        while (!Stopping()) {
            if (Readable(client) && ::recv(client, buffer, sizeof buffer, 0) <= 0)
                break;
        }
        break;
    }
    case Fault::ServerError:
    case Fault::BadRequest:
    case Fault::HugeBody:
    case Fault::RedirectFile:
    case Fault::RedirectFtp:
        Answer(client, mode);
        break;
    case Fault::BadCertificate:
        PresentCertificate(client);
        break;
    case Fault::None:
    case Fault::Delay:
    case Fault::CutMidBody:
    case Fault::Drip:
        Forward(client, mode);
        break;
    }
    ::close(client);
}

// Relays both directions in one thread until either side closes, a send fails or the proxy stops.
// Only the reply is tampered with; the request passes unchanged. With no upstream to connect to,
// the client is simply hung up on.
void FaultProxy::Forward(int client, Fault mode)
{
    const int server = ConnectLoopback(upstream);
    if (server < 0)
        return;
    std::size_t passedBack = 0;
    bool delayed = false;
    std::string seen; // the reply's first bytes, until its head is whole
    std::size_t cutAt = 0;
    char buffer[16384];
    while (!Stopping()) {
        pollfd both[2] {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(both, 2, kPollMilliseconds) <= 0)
            continue;
        // Hang-ups and errors are included so that recv meets them and ends the loop; ignored,
        // they would make poll return at once over and over.
        if (both[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0 || !SendAll(server, std::string_view(buffer, static_cast<std::size_t>(got))))
                break;
        }
        if (both[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            // Dripping takes one byte per turn and leaves the rest in the socket's buffer.
            const std::size_t want = mode == Fault::Drip ? 1 : sizeof buffer;
            const ssize_t got = ::recv(server, buffer, want, 0);
            if (got <= 0)
                break;
            std::string_view piece(buffer, static_cast<std::size_t>(got));
            // Holds back the first piece of the connection's reply only; what follows passes at
            // once.
            if (mode == Fault::Delay && !delayed) {
                delayed = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMilliseconds));
            }
            if (mode == Fault::CutMidBody) {
                // Let the head and half the body through (as much as has come, while the head is
                // incomplete), then hang up.
                if (cutAt == 0) {
                    seen.append(piece);
                    // A head ending at 100 with a Content-Length of 1000 gives 100 + 4 + 500 =
                    // 604. With no length or a length of 1, one body byte is let through, so the
                    // cut still falls after the head.
                    if (const std::size_t headEnd = seen.find("\r\n\r\n"); headEnd != std::string::npos)
                        cutAt = headEnd + 4 + std::max<std::size_t>(1, ContentLength(seen.substr(0, headEnd)) / 2);
                }
                if (cutAt != 0 && passedBack + piece.size() >= cutAt) {
                    // The difference cannot go negative: the head's end was first found in the
                    // piece that set cutAt, so the cut lies beyond what was passed before it.
                    SendAll(client, piece.substr(0, cutAt - passedBack));
                    break;
                }
            }
            if (!SendAll(client, piece))
                break;
            passedBack += piece.size();
            if (mode == Fault::Drip) {
                // About one second per byte, slept in 20 steps of 50 ms so that stopping is
                // noticed in between.
                for (int waited = 0; waited < 1000 && !Stopping(); waited += kPollMilliseconds)
                    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
            }
        }
    }
    ::close(server);
}

void FaultProxy::Answer(int client, Fault mode)
{
    // The request is read first because closing a socket with unread input can send a reset, which
    // may cost the client the reply.
    if (!ReadRequest(client, stopping))
        return;
    switch (mode) {
    case Fault::ServerError:
        SendAll(client, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    case Fault::BadRequest:
        SendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    case Fault::RedirectFile:
    case Fault::RedirectFtp: {
        const std::string_view target = mode == Fault::RedirectFile ? "file:///etc/passwd" : "ftp://127.0.0.1/song.mp3";
        SendAll(client, "HTTP/1.1 302 Found\r\nLocation: " + std::string(target)
                + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    case Fault::HugeBody: {
        // Announces 1 GiB and sends it as 16384 blocks of 64 KiB, so the body never sits in memory
        // whole. A client that hangs up early ends the loop through the failed send.
        constexpr std::uint64_t kBody = std::uint64_t {1} << 30;
        if (!SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                    + std::to_string(kBody) + "\r\nConnection: close\r\n\r\n"))
            return;
        const std::string zeros(64 << 10, '\0');
        for (std::uint64_t sent = 0; sent < kBody && !Stopping(); sent += zeros.size()) {
            if (!SendAll(client, zeros))
                return;
        }
        return;
    }
    default:
        return;
    }
}

// Performs only the TLS handshake with the given certificate and sends no HTTP reply, even to a
// client that accepts it. A certificate or key that does not load ends the connection without a
// handshake.
void FaultProxy::PresentCertificate(int client)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return;
    if (SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM) == 1
        && SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) == 1) {
        SSL* session = SSL_new(context);
        SSL_set_fd(session, client);
        if (SSL_accept(session) == 1) // the client hangs up here when it checks the certificate
            ReadRequest(client, stopping);
        // Leaves the socket open, since SSL_set_fd does not hand over ownership; Serve closes it.
        SSL_free(session);
    }
    SSL_CTX_free(context);
}
