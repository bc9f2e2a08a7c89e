#pragma once

#include "engine/core/result.h"
#include "server/route_module.h"
#include "server/server_options.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

class ServerDatabase;

/// songquiz-server: the reference peers of the game on cpp-httplib, plain HTTP or HTTPS,
/// listening on loopback unless told otherwise. It runs its route modules, refuses malformed
/// and oversized requests with 400, turns a failing handler into a 500 and logs one line per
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
    /// Binds, registers the modules and answers requests on a thread of its own.
    Result<void> Start();
    void Stop();

    [[nodiscard]] int Port() const { return port; }
    /// "http://127.0.0.1:8620": what served documents name as this server.
    [[nodiscard]] const std::string& Origin() const { return origin; }
    [[nodiscard]] const ServerOptions& Options() const { return options; }
    [[nodiscard]] ServerDatabase& Database() { return *database; }

private:
    ReferenceServer(ServerOptions options, std::unique_ptr<ServerDatabase> database,
        std::unique_ptr<httplib::Server> server);
    void InstallCommonHandlers();
    [[nodiscard]] std::string WorkOutOrigin() const;

    ServerOptions options;
    std::unique_ptr<ServerDatabase> database;
    std::unique_ptr<httplib::Server> server;
    std::vector<std::unique_ptr<RouteModule>> modules;
    std::unique_ptr<ServerContext> context;
    std::string origin;
    int port = 0;
    std::thread thread;
};

/// Adds the modules every songquiz-server runs, as far as its options provide for them.
Result<void> AddStandardModules(ReferenceServer& server);
