#pragma once

#include "engine/core/result.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
}
class ClientQuota;
class ServerDatabase;
struct ServerOptions;

/// What a route module may use of the server it runs in: the options it was started with,
/// the database, and its own origin (scheme, host and port, known once it is bound).
struct ServerContext {
    const ServerOptions& options;
    ServerDatabase& database;
    std::string origin;
    /// A reply a quick route gives without the router: 200, 400 or 404, a body in memory or
    /// one sent from a file, and fields besides the length, type and keep-alive ones.
    struct QuickReply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> fields;
        int file = -1; // when given, the body is this file's `fileLength` bytes from `fileOffset`
        std::size_t fileOffset = 0;
        std::size_t fileLength = 0;
        std::shared_ptr<const void> fileOwner; // keeps the file open until it is sent
    };
    /// What a quick route's answer sees of a request: its path (no query), its header lines
    /// (as the framer passes them on) and its body.
    struct QuickRequest {
        std::string_view path;
        std::string_view head;
        std::string_view body;
    };
    /// Routes a module registers as quick: their handlers wait for nothing (no database write,
    /// no file read, no sleep), so they are answered on the thread that read the request. A
    /// quick handler that finds it has to wait after all calls ConnectionGate::HandToWorker
    /// and returns when that says true.
    struct QuickRoute {
        std::string route; // "POST /path", or "GET /prefix/*" for every path under it
        /// When given, answers a plain request (HTTP/1.1, no Connection header) without the
        /// router, exactly as the route's router handler would; it gives nothing to leave the
        /// request to the router (which may hand it to a worker).
        std::function<std::optional<QuickReply>(const QuickRequest& request)> answer;
        /// Whether a request `answer` leaves is for the router here (false: on a worker).
        bool routerHere = true;
    };
    std::vector<QuickRoute> quickRoutes;
    /// What each client may write (see RefuseOverQuota); null: no limit.
    ClientQuota* quota = nullptr;
    /// Members a module adds to "/status": a name and what gives its JSON text when asked.
    std::vector<std::pair<std::string, std::function<std::string()>>> statusFields;
    /// Whether a request may see stored data: it carries the operator's credential, or came
    /// in on the operator's own listener. Set by the server before the modules register.
    std::function<bool(const httplib::Request& request)> isOperator;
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
    /// Called once the server has stopped answering (a clean stop): a module writes out what it
    /// holds in memory. May be called more than once, and without Register having run.
    virtual void Stopped() {}
};
