/*
 * Keeps one total of open connections and a count per client address. Admit takes a place in both,
 * Move shifts only the per-client place, and Release gives both back.
 */
#include "server/client_connections.h"

ClientConnections::ClientConnections(int maxPerClient, int maxInAll)
    : maxPerClient(maxPerClient)
    , maxInAll(maxInAll)
{
}

bool ClientConnections::Admit(std::string_view client)
{
    std::lock_guard lock(mutex);
    if (open >= maxInAll)
        return false;
    if (!client.empty()) {
        int& fromClient = perClient[std::string(client)];
        if (fromClient >= maxPerClient) {
            // The lookup above has just made an entry of 0 for an unknown client; refused under a
            // cap of 0, it would otherwise stay in the map.
            if (fromClient == 0)
                perClient.erase(std::string(client));
            return false;
        }
        ++fromClient;
    }
    ++open;
    return true;
}

bool ClientConnections::Move(std::string_view from, std::string_view to)
{
    if (from == to)
        return true;
    std::lock_guard lock(mutex);
    // The old count goes first, so after a failed move the connection belongs to no client and
    // must be released with an empty name.
    Forget(from);
    if (to.empty())
        return true;
    int& forClient = perClient[std::string(to)];
    if (forClient >= maxPerClient)
        return false;
    ++forClient;
    return true;
}

void ClientConnections::Release(std::string_view client)
{
    std::lock_guard lock(mutex);
    Forget(client);
    --open;
}

int ClientConnections::OpenFor(std::string_view client) const
{
    std::lock_guard lock(mutex);
    const auto found = perClient.find(std::string(client));
    return found == perClient.end() ? 0 : found->second;
}

void ClientConnections::Forget(std::string_view client)
{
    if (client.empty())
        return;
    const auto found = perClient.find(std::string(client));
    if (found != perClient.end() && --found->second <= 0)
        perClient.erase(found);
}
