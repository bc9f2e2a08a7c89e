#include "server/report_routes.h"

#include "engine/core/log.h"
#include "server/client_quota.h"
#include "server/server_database.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace {

constexpr std::size_t kLongFormPayload = 32764;

std::string Base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1)
            chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2)
            chunk |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(chunk >> 18) & 63];
        out += kDigits[(chunk >> 12) & 63];
        out += left > 1 ? kDigits[(chunk >> 6) & 63] : '=';
        out += left > 2 ? kDigits[chunk & 63] : '=';
    }
    return out;
}

std::string HeadersJson(const httplib::Headers& headers)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [name, value] : headers)
        object[name] = value;
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::int64_t NowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

ReportRoutes::Unframed ReportRoutes::Unframe(std::string_view body)
{
    const auto zeros = [](std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; };
    if (body.size() >= 4 && body.size() - 4 < kLongFormPayload && zeros(body.substr(body.size() - 4)))
        return {Framing::Short, std::string(body.substr(0, body.size() - 4))};
    if (body.size() >= kLongFormPayload + 8 && zeros(body.substr(0, 2)) && zeros(body.substr(body.size() - 2))) {
        std::uint32_t total = 0;
        for (std::size_t i = 2; i < 6; ++i)
            total = total << 8 | static_cast<unsigned char>(body[i]);
        if (total == body.size())
            return {Framing::Long, std::string(body.substr(6, body.size() - 8))};
    }
    return {Framing::Bad, {}};
}

std::string_view ReportRoutes::FramingName(Framing framing)
{
    switch (framing) {
    case Framing::Short:
        return "short";
    case Framing::Long:
        return "long";
    case Framing::Bad:
        break;
    }
    return "bad";
}

Result<void> ReportRoutes::CreateSchema(ServerDatabase& database)
{
    // The body and its text are kept as bytes: a report may hold anything a client sent.
    static constexpr ServerDatabase::Migration kSteps[] = {{1, R"(
CREATE TABLE IF NOT EXISTS reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    received_ms INTEGER NOT NULL,
    path TEXT NOT NULL,
    headers TEXT NOT NULL,
    body BLOB NOT NULL,
    framing TEXT NOT NULL,
    text BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS reports_by_path ON reports(path, id);
)"}};
    return database.Migrate("reports", kSteps);
}

Result<void> ReportRoutes::DumpEvents(ServerDatabase& database, std::ostream& out)
{
    if (Result<void> schema = CreateSchema(database); !schema)
        return schema;
    Result<std::vector<ServerDatabase::Row>> rows
        = database.Query("SELECT id, received_ms, path, headers, body, framing, text FROM reports ORDER BY id");
    if (!rows)
        return rows.GetError();
    for (const ServerDatabase::Row& row : *rows) {
        const auto text = [&row](std::size_t column) {
            const auto* value = std::get_if<std::string>(&row[column]);
            return value ? *value : std::string();
        };
        const auto number = [&row](std::size_t column) {
            const auto* value = std::get_if<std::int64_t>(&row[column]);
            return value ? *value : 0;
        };
        nlohmann::ordered_json line;
        line["id"] = number(0);
        line["receivedMs"] = number(1);
        line["path"] = text(2);
        line["headers"] = nlohmann::ordered_json::parse(text(3), nullptr, false);
        line["bodyBase64"] = Base64(text(4));
        line["bodyBytes"] = text(4).size();
        line["framing"] = text(5);
        line["text"] = text(6);
        out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    }
    return {};
}

Result<void> ReportRoutes::Register(httplib::Server& server, ServerContext& context)
{
    if (Result<void> schema = CreateSchema(context.database); !schema)
        return schema;
    ServerDatabase& database = context.database;
    const auto store = [&database, &context](const httplib::Request& request, httplib::Response& response) {
        const auto kind = request.path == kErrorPath ? ClientQuota::Kind::ErrorReport : ClientQuota::Kind::Report;
        if (RefuseOverQuota(context, kind, request, response, ClientQuota::ReportCost(request.body.size())))
            return;
        const Unframed unframed = Unframe(request.body);
        Result<std::vector<ServerDatabase::Row>> stored = database.Query(
            "INSERT INTO reports (received_ms, path, headers, body, framing, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            {NowMillis(), request.path, HeadersJson(request.headers), request.body,
                std::string(FramingName(unframed.framing)), unframed.text});
        if (!stored) {
            Log::Warning("reports: not stored: {}", stored.GetError().message);
            response.status = 500;
            response.set_content("not stored", "text/plain");
            return;
        }
        if (unframed.framing == Framing::Bad) {
            response.status = 400;
            response.set_content("the body is not framed", "text/plain");
            return;
        }
        response.set_content("ok", "text/plain");
    };
    server.Post(std::string(kEventPath), store);
    server.Post(std::string(kErrorPath), store);
    return {};
}
