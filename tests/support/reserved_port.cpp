/*
 * Binds a TCP socket to a loopback port that the kernel picks and keeps it until the object goes.
 * The constructor either ends with both the descriptor and the port number set or throws; Url
 * builds addresses from that number, and OfflineGameArguments hands one to the game as its server
 * host.
 */
#include "tests/support/reserved_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

ReservedPort::ReservedPort()
{
    socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        throw std::runtime_error(std::string("ReservedPort: no socket: ") + std::strerror(errno));
    // The option has to be set before bind, or a server started later could not share the port.
    const int yes = 1;
    ::setsockopt(socketFd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    // The braces leave sin_port at 0, which asks the kernel for a free port; getsockname then
    // writes the port it picked into the same struct.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The reason is copied first because close may overwrite errno. The close has to happen
        // here, since no destructor runs for an object whose constructor throws.
        const std::string why = std::strerror(errno);
        ::close(socketFd);
        throw std::runtime_error("ReservedPort: no loopback port: " + why);
    }
    port = ntohs(address.sin_port);
}

ReservedPort::~ReservedPort()
{
    if (socketFd >= 0)
        ::close(socketFd);
}

std::string ReservedPort::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<std::string> OfflineGameArguments(const ReservedPort& nowhere)
{
    return {"--setting", "Release=false", "--setting", "serverHost=" + nowhere.Url()};
}
