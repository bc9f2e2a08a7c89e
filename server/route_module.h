#pragma once

#include "engine/core/result.h"

#include <functional>
#include <optional>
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
    /// A JSON reply a quick route gives without the router: 200, 400 or 404, and the body.
    struct QuickReply {
        int status = 200;
        std::string body;
    };
    /// Routes a module registers as quick: their handlers wait for nothing (no database write,
    /// no file, no sleep) and answer a small reply, so they are answered on the thread that
    /// read the request. A quick handler that finds it has to wait after all calls
    /// ConnectionGate::HandToWorker and returns when that says true.
    struct QuickRoute {
        std::string route; // "POST /path", no query
        /// When given, answers a plain request (HTTP/1.1, no Connection header but keep-alive)
        /// from its body without the router, exactly as the route's router handler would; it
        /// gives nothing to leave the request to the router (which may hand it to a worker).
        std::function<std::optional<QuickReply>(std::string_view body)> answer;
    };
    std::vector<QuickRoute> quickRoutes;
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
