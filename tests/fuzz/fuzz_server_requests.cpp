// Whole requests as a client on the network may send them to the reference server: the input is
// written to one connection of a server running in this process (every standard module, state
// in memory), so framing, routing and each route's reading of its body all see it. A crash or a
// sanitizer report in any handler is the fault this looks for.
#include "fuzz_target.h"
#include "server/reference_server.h"
#include "server/server_options.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

ReferenceServer& Server()
{
    static std::unique_ptr<ReferenceServer> server = [] {
        ServerOptions options;
        options.port = 0;
        Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(options);
        if (!made.Ok() || !AddStandardModules(**made).Ok() || !(*made)->Start().Ok())
            std::abort();
        return std::move(*made);
    }();
    return *server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    const int port = Server().Port();
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    if (connection < 0)
        return 0;
    timeval limit {2, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t wrote = ::send(connection, data + sent, size - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                break;
            sent += static_cast<std::size_t>(wrote);
        }
        ::shutdown(connection, SHUT_WR);
        char reply[4096];
        while (::recv(connection, reply, sizeof reply, 0) > 0) {
        }
    }
    ::close(connection);
    return 0;
}
