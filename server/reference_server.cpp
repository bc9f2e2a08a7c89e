#include "server/reference_server.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "server/client_quota.h"
#include "server/connection_gate.h"
#include "server/log_escape.h"
#include "server/operator_access.h"
#include "server/server_database.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace {

// The library's own keep-alive loop is not used (the gate holds connections); this only sets
// what its replies advertise.
constexpr std::size_t kRequestsPerConnection = 1000;

std::string_view ErrorName(int status)
{
    switch (status) {
    case 400:
        return "bad request";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 416:
        return "range not satisfiable";
    default:
        return status >= 500 ? "server error" : "refused";
    }
}

using Strings::Lower;
using Strings::SameName;

/// Answers a request for a quick route on the thread that read it. A plain one (HTTP/1.1,
/// no Connection header, a path without escapes) to a route that answers without the router
/// gets the very reply, and the log line, the router would give; any other request to a
/// quick route goes to the router, here unless the route says otherwise; the rest go to a
/// worker.
ConnectionGate::QuickAnswer AnswerQuickly(const std::vector<ServerContext::QuickRoute>& routes, std::string_view request,
    std::string_view client, bool closeAfter, std::string& reply, ConnectionGate::QuickFile& file)
{
    using Answer = ConnectionGate::QuickAnswer;
    // "METHOD /path?query HTTP/1.1": the method and the path name the route.
    const std::string_view line = request.substr(0, request.find("\r\n"));
    const std::size_t versionAt = line.rfind(' ');
    if (versionAt == std::string_view::npos)
        return Answer::No;
    const std::string_view route = line.substr(0, std::min(line.find('?'), versionAt));
    const auto found = std::find_if(routes.begin(), routes.end(), [route](const auto& quick) {
        return quick.route.ends_with('*') ? route.starts_with(std::string_view(quick.route).substr(0, quick.route.size() - 1))
                                          : quick.route == route;
    });
    if (found == routes.end())
        return Answer::No;
    const Answer router = found->routerHere ? Answer::Router : Answer::No;
    const std::size_t headEnd = request.find("\r\n\r\n");
    if (!found->answer || line.substr(versionAt + 1) != "HTTP/1.1" || route.find('%') != std::string_view::npos
        || headEnd == std::string_view::npos)
        return router;
    const std::size_t headStart = std::min(line.size() + 2, headEnd + 2);
    for (std::size_t at = headStart; at < headEnd;) {
        const std::size_t end = request.find("\r\n", at);
        const std::string_view header = request.substr(at, end - at);
        if (SameName(header.substr(0, header.find(':')), "Connection"))
            return router; // the router knows what closing and keeping open ask for
        at = end + 2;
    }
    const std::size_t methodEnd = route.find(' ');
    const std::string_view path = route.substr(methodEnd + 1);
    std::optional<ServerContext::QuickReply> given;
    try {
        given = found->answer(ServerContext::QuickRequest {path, request.substr(headStart, headEnd + 2 - headStart), request.substr(headEnd + 4)});
    } catch (...) {
        return router; // the router's handler fails the same way and says so
    }
    if (!given || (given->status != 200 && given->status != 400 && given->status != 404))
        return router;
    const std::string_view status = given->status == 200 ? "OK" : given->status == 400 ? "Bad Request" : "Not Found";
    const bool fromFile = given->file >= 0;
    const std::size_t bodyBytes = fromFile ? given->fileLength : given->body.size();
    // The head the library writes for such a reply, its fields in the library's order (by name,
    // whatever the case).
    std::vector<std::pair<std::string, std::string>> fields = std::move(given->fields);
    if (closeAfter)
        fields.emplace_back("Connection", "close");
    fields.emplace_back("Content-Length", std::to_string(bodyBytes));
    fields.emplace_back("Content-Type", given->contentType);
    if (!closeAfter)
        fields.emplace_back("Keep-Alive", fmt::format("timeout={}, max={}", CPPHTTPLIB_KEEPALIVE_TIMEOUT_SECOND, kRequestsPerConnection));
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
            [](char x, char y) { return Lower(x) < Lower(y); });
    });
    reply = fmt::format("HTTP/1.1 {} {}\r\n", given->status, status);
    for (const auto& [name, value] : fields)
        reply += fmt::format("{}: {}\r\n", name, value);
    reply += "\r\n";
    const auto log = [client = std::string(client), method = std::string(route.substr(0, methodEnd)), path = std::string(path),
                         code = given->status](std::size_t sent) {
        Log::Info("server: {} {} {} -> {} ({} bytes)", EscapeForLog(client), method, EscapeForLog(path), code, sent);
    };
    if (fromFile) {
        // Logged once the last byte has gone out (or the client has gone), as the router does.
        file = ConnectionGate::QuickFile {given->file, given->fileOffset, given->fileLength, std::move(given->fileOwner), log};
    } else {
        reply += given->body;
        log(bodyBytes);
    }
    return closeAfter ? Answer::GivenAndClose : Answer::Given;
}

bool IsAnyAddress(std::string_view host) { return host.empty() || host == "0.0.0.0" || host == "::"; }

void AnswerBadRequest(httplib::Response& response, std::string_view reason)
{
    response.status = 400;
    response.set_content(fmt::format("{{\"error\":\"{}\"}}", reason), "application/json");
}

} // namespace

/// cpp-httplib's router, without its own connection handling: the gate hands it one whole
/// request at a time.
class RoutingServer final : public httplib::Server {
public:
    /// The library streams a body only while it believes its listening socket is open; it
    /// has none of its own here, so it is told of the gate's, and of its closing.
    void SetListening(bool listening) { svr_sock_ = listening ? kListeningMark : INVALID_SOCKET; }

    bool Answer(httplib::Stream& stream, bool closeConnection, bool& connectionClosed)
    {
        return process_request(stream, closeConnection, connectionClosed, nullptr);
    }

private:
    // Any valid descriptor number; the library only compares it with INVALID_SOCKET.
    static constexpr socket_t kListeningMark = 0;
};

void ReferenceServer::TlsContextFree::operator()(SSL_CTX* context) const { SSL_CTX_free(context); }

Result<std::unique_ptr<ReferenceServer>> ReferenceServer::Create(ServerOptions options)
{
    Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open(
        options.database, ServerDatabase::OpenOptions {.connections = options.databaseConnections > 0
                ? options.databaseConnections
                : static_cast<int>(std::max(8U, std::thread::hardware_concurrency()))});
    if (!database)
        return database.GetError();
    TlsContext tls;
    if (options.UsesTls()) {
        const std::string certificate = options.tlsCertificate.string();
        const std::string key = options.tlsKey.string();
        tls.reset(SSL_CTX_new(TLS_server_method()));
        if (!tls || SSL_CTX_use_certificate_chain_file(tls.get(), certificate.c_str()) != 1
            || SSL_CTX_use_PrivateKey_file(tls.get(), key.c_str(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_check_private_key(tls.get()) != 1) {
            ERR_clear_error();
            return Error {fmt::format("cannot use the certificate {} with the key {}", certificate, key)};
        }
        SSL_CTX_set_min_proto_version(tls.get(), TLS1_2_VERSION);
        SSL_CTX_set_mode(tls.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
    Result<std::unique_ptr<OperatorAccess>> access = OperatorAccess::Load(options.adminTokenFile);
    if (!access)
        return access.GetError();
    return std::unique_ptr<ReferenceServer>(new ReferenceServer(
        std::move(options), std::move(database.Value()), std::move(tls), std::move(access.Value())));
}

ReferenceServer::ReferenceServer(
    ServerOptions options, std::unique_ptr<ServerDatabase> database, TlsContext tls, std::unique_ptr<OperatorAccess> access)
    : options(std::move(options))
    , database(std::move(database))
    , tls(std::move(tls))
    , router(std::make_unique<RoutingServer>())
    , access(std::move(access))
{
    InstallCommonHandlers();
}

ReferenceServer::~ReferenceServer() { Stop(); }

void ReferenceServer::AddModule(std::unique_ptr<RouteModule> module) { modules.push_back(std::move(module)); }

int ReferenceServer::OpenConnections() const { return gate ? gate->OpenConnections() : 0; }

int ReferenceServer::OpenConnectionsOf(std::string_view client) const { return gate ? gate->OpenConnectionsOf(client) : 0; }

void ReferenceServer::InstallCommonHandlers()
{
    // The gate refuses larger bodies before they are read; this is a second fence.
    router->set_payload_max_length(options.maxRequestBytes);
    router->set_keep_alive_max_count(kRequestsPerConnection);
    router->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // An oversized body is as bad a request as a malformed one.
        if (response.status == 413)
            response.status = 400;
        if (response.body.empty())
            response.set_content(fmt::format("{{\"error\":\"{}\"}}", ErrorName(response.status)), "application/json");
    });
    router->set_exception_handler([](const httplib::Request& request, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unknown failure";
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        Log::Error("server: {} {} failed: {}", EscapeForLog(request.method), EscapeForLog(request.path), EscapeForLog(what));
        response.status = 500;
        response.set_content("{\"error\":\"internal\"}", "application/json");
    });
    // Called once the reply is sent, so the size is what went out (streamed bodies included).
    router->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        if (ConnectionGate::HandedToWorker())
            return; // the worker answers it, and logs it
        Log::Info("server: {} {} {} -> {} ({} bytes)", EscapeForLog(request.remote_addr), EscapeForLog(request.method),
            EscapeForLog(request.path), response.status, ConnectionGate::BodyBytesSentOnThisThread());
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

namespace {
constexpr unsigned kWorkersPerCore = 4;
} // namespace

Result<void> ReferenceServer::Start()
{
    if (gate)
        return Error {"server already started"};
    ConnectionGate::Options limits;
    limits.maxRequestBytes = options.maxRequestBytes;
    limits.requestTimeout = std::chrono::seconds(options.requestTimeoutSeconds);
    limits.maxConnectionsPerClient = options.maxConnectionsPerClient;
    limits.maxRequestsPerConnection = static_cast<int>(kRequestsPerConnection);
    limits.trustedProxies = options.trustedProxies;
    // A write waits for its commit to reach the disk, and commits with every other write
    // waiting then: a waiting worker costs no CPU, and the more writes wait together, the
    // fewer waits for the disk they take.
    limits.workers = kWorkersPerCore * std::max(8U, std::thread::hardware_concurrency());
    Result<std::unique_ptr<ConnectionGate>> listening = ConnectionGate::Listen(options.host, options.port, limits, tls.get());
    if (!listening)
        return listening.GetError();
    port = (*listening)->Port();
    if (options.adminPort >= 0) {
        if (options.adminPort == port)
            return Error {fmt::format("--admin-listen: port {} is the public one", port)};
        Result<std::unique_ptr<ConnectionGate>> admin = ConnectionGate::Listen(options.adminHost, options.adminPort, limits, tls.get());
        if (!admin)
            return Error {fmt::format("--admin-listen: {}", admin.GetError().message)};
        adminGate = std::move(admin.Value());
        adminPort = adminGate->Port();
    }
    origin = WorkOutOrigin();
    quota = std::make_unique<ClientQuota>(options.quotas);
    context = std::make_unique<ServerContext>(ServerContext {options, *database, origin, {}, quota.get(), {}, {}});
    context->isOperator = [this](const httplib::Request& request) { return IsOperator(request); };
    access->Register(*router, options.UsesTls());

    std::vector<std::string> names;
    for (const auto& module : modules) {
        if (Result<void> registered = module->Register(*router, *context); !registered)
            return Error {fmt::format("{} module: {}", module->Name(), registered.GetError().message)};
        names.emplace_back(module->Name());
    }
    router->Get("/status", [names, this](const httplib::Request&, httplib::Response& response) {
        response.set_content(StatusDocument(names).dump(), "application/json");
    });
    router->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (request.path.empty() || request.path.front() != '/') {
            AnswerBadRequest(response, "bad path");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    gate = std::move(listening.Value());
    router->SetListening(true);
    gate->Start(
        [this](httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
            return router->Answer(stream, closeConnection, connectionClosed);
        },
        [quickRoutes = context->quickRoutes](std::string_view request, std::string_view client, bool closeAfter, std::string& reply,
            ConnectionGate::QuickFile& file) { return AnswerQuickly(quickRoutes, request, client, closeAfter, reply, file); });
    if (adminGate) {
        // The operator's listener answers through the same router; only its port tells it apart.
        adminGate->Start([this](httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
            return router->Answer(stream, closeConnection, connectionClosed);
        });
        Log::Info("songquiz-server: the operator's pages on {}:{}", options.adminHost, adminPort);
    }
    Log::Info("songquiz-server listening on {} ({}), state in {}", origin, fmt::join(names, ", "), database->Describe());
    return {};
}

bool ReferenceServer::IsOperator(const httplib::Request& request) const
{
    return (adminGate && request.local_port == adminPort) || access->Allows(request);
}

nlohmann::json ReferenceServer::StatusDocument(const std::vector<std::string>& names) const
{
    nlohmann::json status {{"ok", true}, {"origin", origin}, {"modules", names}};
    // The pages and the free list included: what the file (or the database) takes on disk.
    Result<std::vector<ServerDatabase::Row>> size = database->Query(ServerDatabase::IsPostgresTarget(options.database.native())
            ? "SELECT pg_database_size(current_database())"
            : "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
    const std::optional<std::int64_t> bytes = size ? ServerDatabase::FirstInteger(*size) : std::nullopt;
    status["databaseBytes"] = bytes ? nlohmann::json(*bytes) : nlohmann::json();
    for (const auto& [name, field] : context->statusFields)
        status[name] = nlohmann::json::parse(field(), nullptr, false);
    return status;
}

void ReferenceServer::Stop()
{
    // Streamed bodies under way break off at their next piece.
    router->SetListening(false);
    if (adminGate)
        adminGate->Stop();
    if (gate)
        gate->Stop();
    // No handler runs any more: what the modules keep in memory goes to the database.
    for (const auto& module : modules)
        module->Stopped();
}
