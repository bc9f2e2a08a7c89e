#pragma once

#include "engine/core/result.h"
#include "server/route_module.h"
#include "server/server_options.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

class ClientQuota;
class ConnectionGate;
class OperatorAccess;
class RoutingServer;
class ServerDatabase;
namespace httplib {
struct Request;
}
typedef struct ssl_ctx_st SSL_CTX;

/// songquiz-server: the reference peers of the game, plain HTTP or HTTPS, listening on
/// loopback unless told otherwise. Its connections are held by a ConnectionGate, which hands
/// whole requests to cpp-httplib's router; it runs its route modules, refuses malformed and
/// oversized requests with 400, turns a failing handler into a 500 and logs one line per
/// request. Tests run it in-process on a free port.
class ReferenceServer {
public:
    static Result<std::unique_ptr<ReferenceServer>> Create(ServerOptions options);
    /// Stops listening and joins the server thread.
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    /// Before Start().
    void AddModule(std::unique_ptr<RouteModule> module);
    /// Binds, registers the modules and answers requests on threads of its own.
    Result<void> Start();
    /// Closes every connection, replies under way included, and joins the threads.
    void Stop();

    [[nodiscard]] int Port() const { return port; }
    /// The operator's own listener's port; -1 when it has none.
    [[nodiscard]] int AdminPort() const { return adminPort; }
    /// "http://127.0.0.1:8620": what served documents name as this server.
    [[nodiscard]] const std::string& Origin() const { return origin; }
    [[nodiscard]] const ServerOptions& Options() const { return options; }
    [[nodiscard]] ServerDatabase& Database() { return *database; }
    /// Client connections open now (0 before Start).
    [[nodiscard]] int OpenConnections() const;
    /// Connections counted for one client now: its own, or a trusted proxy's carrying its request.
    [[nodiscard]] int OpenConnectionsOf(std::string_view client) const;

private:
    struct TlsContextFree {
        void operator()(SSL_CTX* context) const;
    };
    using TlsContext = std::unique_ptr<SSL_CTX, TlsContextFree>;

    ReferenceServer(ServerOptions options, std::unique_ptr<ServerDatabase> database, TlsContext tls,
        std::unique_ptr<OperatorAccess> access);
    void InstallCommonHandlers();
    [[nodiscard]] bool IsOperator(const httplib::Request& request) const;
    [[nodiscard]] nlohmann::json StatusDocument(const std::vector<std::string>& names) const;
    [[nodiscard]] std::string WorkOutOrigin() const;

    ServerOptions options;
    std::unique_ptr<ServerDatabase> database;
    TlsContext tls; // null for plain HTTP
    std::unique_ptr<RoutingServer> router;
    std::vector<std::unique_ptr<RouteModule>> modules;
    std::unique_ptr<ClientQuota> quota;
    std::unique_ptr<ServerContext> context;
    std::unique_ptr<ConnectionGate> gate;
    std::unique_ptr<OperatorAccess> access;
    std::unique_ptr<ConnectionGate> adminGate; // the operator's own listener, when asked for
    std::string origin;
    int port = 0;
    int adminPort = -1;
};

/// Adds the modules every songquiz-server runs, as far as its options provide for them.
Result<void> AddStandardModules(ReferenceServer& server);
