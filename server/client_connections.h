#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

/// Counts the server's open connections, in all and per client address, and keeps both under
/// their caps. A connection is counted for one client at a time, or for none (a trusted
/// proxy's between requests, which speaks for many clients): a proxy's connection is counted
/// for the client it carries a request of, and for no one again once that is answered.
class ClientConnections {
public:
    ClientConnections(int maxPerClient, int maxInAll);

    /// Counts a new connection for `client` (empty: for no client, only in all); false, and
    /// nothing counted, when either cap is reached.
    bool Admit(std::string_view client);
    /// Counts an open connection for `to` in place of `from` (either may be empty); false when
    /// `to` has reached its cap, and the connection is then counted for no client.
    bool Move(std::string_view from, std::string_view to);
    /// A connection counted for `client` (empty: for none) has closed.
    void Release(std::string_view client);

    /// Connections open now, in all.
    [[nodiscard]] int Open() const { return open; }
    /// Connections counted for `client` now.
    [[nodiscard]] int OpenFor(std::string_view client) const;

private:
    /// Takes one from the client's count; with the lock held.
    void Forget(std::string_view client);

    int maxPerClient;
    int maxInAll;
    mutable std::mutex mutex; // guards perClient
    // Only clients holding a connection have an entry, so the map stays as small as the traffic.
    std::unordered_map<std::string, int> perClient;
    std::atomic<int> open {0};
};
