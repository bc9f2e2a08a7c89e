#pragma once

#include "engine/core/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
}
class ServerDatabase;
struct ServerOptions;

/// What a route module may use of the server it runs in: the options it was started with,
/// the database, and its own origin (scheme, host and port, known once it is bound).
struct ServerContext {
    const ServerOptions& options;
    ServerDatabase& database;
    std::string origin;
    /// Routes ("POST /path", no query) a module registers as quick: their handlers wait for
    /// nothing (no database write, no file, no sleep) and answer a small reply, so they are
    /// answered on the thread that read the request. A quick handler that finds it has to
    /// wait after all calls ConnectionGate::HandToWorker and returns when that says true.
    std::vector<std::string> quickRoutes;
};

/// One group of endpoints of the reference server (remote config, game server, song files,
/// reports), each in files of its own. Handlers run on the server's worker threads: a module
/// keeps its state in the database or guards it with a lock of its own, and treats every
/// request as untrusted (a bad one gets 400, never a crash).
class RouteModule {
public:
    virtual ~RouteModule() = default;
    [[nodiscard]] virtual std::string_view Name() const = 0;
    /// Called once the server is bound, before it answers the first request. An Error stops
    /// the server from starting.
    virtual Result<void> Register(httplib::Server& server, ServerContext& context) = 0;
};
