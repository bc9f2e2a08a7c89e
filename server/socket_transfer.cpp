/*
 * Reads from and writes to one client's socket, through its TLS session when the endpoint has one.
 * ReadSome makes a single attempt and leaves the waiting to its caller, while WriteAll and
 * SendFileAll loop until the last byte is taken, sleeping in AwaitReady when the socket is full.
 * Their timeout limits one wait, not the whole transfer.
 */
#include "server/socket_transfer.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace SocketTransfer {

namespace {

/// Waits for the socket to be ready for `events` at most `timeout`; false when it is not by
/// then or the connection failed. A signal is waited through.
bool AwaitReady(int socket, short events, std::chrono::milliseconds timeout)
{
    for (;;) {
        pollfd wait {socket, events, 0};
        const int readyCount = ::poll(&wait, 1, static_cast<int>(timeout.count()));
        if (readyCount < 0 && errno == EINTR)
            continue;
        // poll reports errors and hang-ups even when they were not asked for, so a positive count
        // alone does not mean ready.
        return readyCount > 0 && (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    }
}

} // namespace

std::pair<std::string, int> PeerOf(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return {text, ntohs(v4.sin_port)};
    }
    // Whatever is not AF_INET is read as IPv6, so callers must pass one of these two families.
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return {text, ntohs(v6.sin6_port)};
}

// Reads errno, so it must be asked right after the failed call, before another call can change it.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

ReadOutcome ReadSome(Endpoint endpoint, std::string& into, std::size_t piece, bool& wantsWrite)
{
    // Both SSL_read and the cast below need a size that fits an int. A piece of 0 would make recv
    // return 0, which counts as Closed.
    into.resize(std::min<std::size_t>(piece, INT_MAX));
    if (endpoint.ssl) {
        const int got = SSL_read(endpoint.ssl, into.data(), static_cast<int>(into.size()));
        if (got > 0) {
            into.resize(static_cast<std::size_t>(got));
            return ReadOutcome::Data;
        }
        into.clear();
        const int error = SSL_get_error(endpoint.ssl, got);
        // Set only when SSL_read brings no data; otherwise the caller's value stays as it was.
        wantsWrite = error == SSL_ERROR_WANT_WRITE;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return ReadOutcome::WouldBlock;
        // OpenSSL's error queue belongs to the thread, and an entry left in it could make
        // SSL_get_error misjudge the next session handled here.
        ERR_clear_error();
        return ReadOutcome::Closed;
    }
    const ssize_t got = ::recv(endpoint.handle, into.data(), into.size(), 0);
    if (got > 0) {
        into.resize(static_cast<std::size_t>(got));
        return ReadOutcome::Data;
    }
    into.clear();
    // An orderly close gives 0 and leaves errno stale, hence the sign test first.
    return got < 0 && WouldBlock() ? ReadOutcome::WouldBlock : ReadOutcome::Closed;
}

bool WriteAll(Endpoint endpoint, std::string_view bytes, std::chrono::milliseconds timeout)
{
    while (!bytes.empty()) {
        short waitFor = POLLOUT;
        const std::size_t size = std::min<std::size_t>(bytes.size(), INT_MAX);
        if (endpoint.ssl) {
            // After a wait the same pointer and length are passed again, as OpenSSL expects of a
            // repeated write, because bytes shrinks only on success.
            const int sent = SSL_write(endpoint.ssl, bytes.data(), static_cast<int>(size));
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            const int error = SSL_get_error(endpoint.ssl, sent);
            // TLS may need the peer's bytes before it can send; waiting for POLLOUT would then
            // return at once and spin.
            if (error == SSL_ERROR_WANT_READ) {
                waitFor = POLLIN;
            } else if (error != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                return false;
            }
        } else {
            // Without MSG_NOSIGNAL, writing to a closed connection raises SIGPIPE, which by
            // default ends the process.
            const ssize_t sent = ::send(endpoint.handle, bytes.data(), size, MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (sent < 0 && !WouldBlock())
                return false;
        }
        if (!AwaitReady(endpoint.handle, waitFor, timeout))
            return false;
    }
    return true;
}

bool SendFileAll(int socket, int file, std::size_t offset, std::size_t length, std::chrono::milliseconds timeout)
{
    auto at = static_cast<off_t>(offset);
    while (length > 0) {
        // sendfile moves `at` forward itself and leaves the file's own position alone, so only
        // length is counted down here.
        const ssize_t sent = ::sendfile(socket, file, &at, length);
        if (sent > 0) {
            length -= static_cast<std::size_t>(sent);
            continue;
        }
        // 0 means the file ended before length bytes were sent, which no waiting would mend.
        if (sent == 0 || !WouldBlock())
            return false;
        if (!AwaitReady(socket, POLLOUT, timeout))
            return false;
    }
    return true;
}

} // namespace SocketTransfer
