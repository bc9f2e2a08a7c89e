#pragma once

// Moving bytes between the server and one client's socket, plain or through TLS: what the
// connection gate's watchers and workers send and read with.

#include <openssl/ssl.h>

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace SocketTransfer {

/// The address and port of a socket address, IPv4 or IPv6.
[[nodiscard]] std::pair<std::string, int> PeerOf(const sockaddr_storage& address);

/// Whether the last call failed only because the socket was not ready (or a signal came).
[[nodiscard]] bool WouldBlock();

/// Where one client's bytes go: its socket, and its TLS session when it speaks TLS.
struct Endpoint {
    int handle = -1;
    SSL* ssl = nullptr;
};

enum class ReadOutcome { Data, WouldBlock, Closed };

/// Reads what has arrived, up to `piece` bytes, into `into` (replacing it). `wantsWrite` is set
/// when TLS has to send before it can read on.
[[nodiscard]] ReadOutcome ReadSome(Endpoint endpoint, std::string& into, std::size_t piece, bool& wantsWrite);

/// Sends all of `bytes`, waiting for the socket at most `timeout` each time; false when the
/// client is gone or takes nothing for that long.
[[nodiscard]] bool WriteAll(Endpoint endpoint, std::string_view bytes, std::chrono::milliseconds timeout);

/// Sends `length` bytes of the open file `file` from `offset` on, straight from the file
/// (plain sockets only), waiting for the socket as WriteAll does.
[[nodiscard]] bool SendFileAll(int socket, int file, std::size_t offset, std::size_t length, std::chrono::milliseconds timeout);

} // namespace SocketTransfer
