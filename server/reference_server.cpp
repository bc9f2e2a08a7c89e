#include "server/reference_server.h"

#include "engine/core/log.h"
#include "server/server_database.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <exception>

namespace {

using namespace std::chrono_literals;

// A client that opens a connection and sends nothing holds a worker only this long.
constexpr std::chrono::seconds kReadTimeout {5};
// An idle kept-alive connection is closed after this long; stopping the server waits for it.
constexpr time_t kKeepAliveSeconds = 2;
constexpr auto kStartWait = 5s;

std::string_view ErrorName(int status)
{
    switch (status) {
    case 400:
        return "bad request";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    default:
        return status >= 500 ? "server error" : "refused";
    }
}

bool IsAnyAddress(std::string_view host) { return host.empty() || host == "0.0.0.0" || host == "::"; }

void AnswerBadRequest(httplib::Response& response, std::string_view reason)
{
    response.status = 400;
    response.set_content(fmt::format("{{\"error\":\"{}\"}}", reason), "application/json");
}

} // namespace

Result<std::unique_ptr<ReferenceServer>> ReferenceServer::Create(ServerOptions options)
{
    Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open(options.database);
    if (!database)
        return database.GetError();
    std::unique_ptr<httplib::Server> server;
    if (options.UsesTls()) {
        const std::string certificate = options.tlsCertificate.string();
        const std::string key = options.tlsKey.string();
        server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
        if (!server->is_valid())
            return Error {fmt::format("cannot use the certificate {} with the key {}", certificate, key)};
    } else {
        server = std::make_unique<httplib::Server>();
    }
    return std::unique_ptr<ReferenceServer>(
        new ReferenceServer(std::move(options), std::move(database.Value()), std::move(server)));
}

ReferenceServer::ReferenceServer(ServerOptions options, std::unique_ptr<ServerDatabase> database,
    std::unique_ptr<httplib::Server> server)
    : options(std::move(options))
    , database(std::move(database))
    , server(std::move(server))
{
    InstallCommonHandlers();
}

ReferenceServer::~ReferenceServer() { Stop(); }

void ReferenceServer::AddModule(std::unique_ptr<RouteModule> module) { modules.push_back(std::move(module)); }

void ReferenceServer::InstallCommonHandlers()
{
    server->set_payload_max_length(options.maxRequestBytes);
    server->set_read_timeout(kReadTimeout);
    // Small replies go out at once instead of waiting on the client's delayed acknowledgement
    // (some 40 ms a request on a kept-alive connection).
    server->set_tcp_nodelay(true);
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    // Only this process may listen on its port: a second server on the same port (which
    // SO_REUSEPORT would allow) could answer the game in place of this one.
    server->set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // An oversized body is as bad a request as a malformed one.
        if (response.status == 413)
            response.status = 400;
        if (response.body.empty())
            response.set_content(fmt::format("{{\"error\":\"{}\"}}", ErrorName(response.status)), "application/json");
    });
    server->set_exception_handler([](const httplib::Request& request, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unknown failure";
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        Log::Error("server: {} {} failed: {}", request.method, request.path, what);
        response.status = 500;
        response.set_content("{\"error\":\"internal\"}", "application/json");
    });
    server->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        Log::Info("server: {} {} {} -> {} ({} bytes)", request.remote_addr, request.method, request.path,
            response.status, response.body.size());
    });
}

std::string ReferenceServer::WorkOutOrigin() const
{
    if (!options.origin.empty())
        return options.origin;
    std::string host = IsAnyAddress(options.host) ? std::string("127.0.0.1") : options.host;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return fmt::format("{}://{}:{}", options.UsesTls() ? "https" : "http", host, port);
}

Result<void> ReferenceServer::Start()
{
    if (thread.joinable())
        return Error {"server already started"};
    if (options.port == 0) {
        port = server->bind_to_any_port(options.host);
    } else {
        port = server->bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (port <= 0)
        return Error {fmt::format("cannot listen on {}:{}", options.host, options.port)};
    origin = WorkOutOrigin();
    context = std::make_unique<ServerContext>(ServerContext {options, *database, origin});

    std::vector<std::string> names;
    for (const auto& module : modules) {
        if (Result<void> registered = module->Register(*server, *context); !registered)
            return Error {fmt::format("{} module: {}", module->Name(), registered.GetError().message)};
        names.emplace_back(module->Name());
    }
    server->Get("/status", [names, this](const httplib::Request&, httplib::Response& response) {
        const nlohmann::json status {{"ok", true}, {"origin", origin}, {"modules", names}};
        response.set_content(status.dump(), "application/json");
    });
    // Anything that reached no route and still carries a body larger than allowed was
    // answered by the library already; requests for unknown paths get 404 from it.
    // Runs before a body is read: a request announcing more than the limit is refused at once
    // and its connection closed, instead of the body being read and thrown away.
    server->set_pre_routing_handler([limit = options.maxRequestBytes](const httplib::Request& request,
                                        httplib::Response& response) {
        if (request.path.empty() || request.path.front() != '/') {
            AnswerBadRequest(response, "bad path");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.has_header("Content-Length")) {
            const std::string announced = request.get_header_value("Content-Length");
            std::size_t length = 0;
            const auto [end, error] = std::from_chars(announced.data(), announced.data() + announced.size(), length);
            if (error != std::errc {} || end != announced.data() + announced.size() || length > limit) {
                AnswerBadRequest(response, "request too large");
                response.set_header("Connection", "close");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    thread = std::thread([this] { server->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    if (!server->is_running())
        return Error {fmt::format("server on {} did not start", origin)};
    Log::Info("songquiz-server listening on {} ({})", origin, fmt::join(names, ", "));
    return {};
}

void ReferenceServer::Stop()
{
    if (server)
        server->stop();
    if (thread.joinable())
        thread.join();
}
