#pragma once

#include <string>
#include <vector>

/// A port on 127.0.0.1 held by a socket that is bound and never listens. While the object
/// lives, connections to the port are refused and no other socket of the machine is handed
/// the port; a server of the same test can still bind it (both sides set SO_REUSEPORT, as
/// cpp-httplib does). A port that is closed again instead may be taken by any process.
class ReservedPort {
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    [[nodiscard]] int Number() const { return port; }
    /// "http://127.0.0.1:<port><path>".
    [[nodiscard]] std::string Url(const std::string& path = "") const;

private:
    int socketFd = -1;
    int port = 0;
};

/// The arguments of a game run that plays its built-in levels and reaches no server: every
/// server address the game forms points at the reserved port, never at the default one,
/// where a server left running on the machine would answer.
std::vector<std::string> OfflineGameArguments(const ReservedPort& nowhere);
