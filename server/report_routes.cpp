#include "server/report_routes.h"

#include "engine/core/log.h"
#include "server/server_database.h"
#include "server/server_options.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <charconv>
#include <chrono>
#include <optional>

namespace {

constexpr std::size_t kLongFormPayload = 32764;
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
// Rows a purge or a dump handles per statement, so neither holds the database for long.
constexpr std::int64_t kBatchRows = 500;
// Longer names, ids and labels than these are not the game's; they are cut, not refused.
constexpr std::size_t kMaxFieldCharacters = 128;

std::string Base64(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

std::string Sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

/// At most `keep` characters of the text, as valid UTF-8 (a bad byte becomes U+FFFD). Only the
/// part kept is read, so a long text costs no more than a short one.
std::string CleanUtf8(std::string_view text, std::size_t keep)
{
    std::string out;
    for (std::size_t i = 0, characters = 0; i < text.size() && characters < keep; ++characters) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        out += valid ? text.substr(i, length) : std::string_view("\xEF\xBF\xBD");
        i += valid ? length : 1;
    }
    return out;
}

std::string Field(std::string_view text) { return CleanUtf8(text, kMaxFieldCharacters); }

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

std::string StringMember(const nlohmann::json& object, std::string_view name)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(name);
    if (found == object.end())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    return found->is_number() ? found->dump() : std::string();
}

std::optional<std::int64_t> WholeNumber(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> Decimal(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        return used == text.size() && value >= 0 && value < 1e9 ? std::optional<double>(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// What the operator's figures need of one event document.
struct ParsedEvent {
    std::string name;
    std::string installation; // the first device field the game filled
    std::string bucket;
    std::optional<std::int64_t> level;
    std::string placement;
    std::string network;
    std::optional<double> revenue;
};

std::optional<ParsedEvent> ParseEvent(std::string_view text)
{
    const nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
    if (!event.is_object() || !event.contains("eventName") || !event["eventName"].is_string())
        return std::nullopt;
    ParsedEvent parsed;
    parsed.name = Field(event["eventName"].get<std::string>());
    const nlohmann::json& info = event.contains("userInfo") ? event["userInfo"] : nlohmann::json();
    for (const char* device : {"AndroidID", "idfa", "OAID", "IMEI", "udid"}) {
        parsed.installation = Field(StringMember(info, device));
        if (!parsed.installation.empty())
            break;
    }
    parsed.bucket = Field(StringMember(info, "userLabel"));
    const nlohmann::json& parameters = event.contains("parameters") ? event["parameters"] : nlohmann::json();
    for (const char* name : {"LevelId", "levelId"}) {
        if (const auto level = WholeNumber(StringMember(parameters, name)); level && *level >= 1) {
            parsed.level = level;
            break;
        }
    }
    parsed.placement = Field(StringMember(parameters, "position"));
    const nlohmann::json& ad = event.contains("atadInfoParameters") ? event["atadInfoParameters"] : nlohmann::json();
    parsed.network = Field(StringMember(ad, "network_firm_id"));
    parsed.revenue = Decimal(StringMember(ad, "publisher_revenue"));
    return parsed;
}

/// The error condition of an error report's text: what stands between its two labels.
std::string ConditionOf(std::string_view text)
{
    constexpr std::string_view kLabel = "\nErrorCondition:";
    std::size_t start = text.find(kLabel);
    std::size_t from = start + kLabel.size();
    if (start == std::string_view::npos) {
        if (!text.starts_with(kLabel.substr(1)))
            return "(no message)";
        from = kLabel.size() - 1;
    }
    const std::size_t end = text.find("\nErrorStackTrace", from);
    return std::string(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

ServerDatabase::Value Optional(const std::optional<std::int64_t>& value)
{
    return value ? ServerDatabase::Value(*value) : ServerDatabase::Value();
}

ServerDatabase::Value Optional(const std::optional<double>& value)
{
    return value ? ServerDatabase::Value(*value) : ServerDatabase::Value();
}

/// Parses the reports stored before the parsed tables existed, a batch at a time.
Result<void> ParseStoredReports(ServerDatabase& database)
{
    for (std::int64_t after = 0;;) {
        Result<std::vector<ServerDatabase::Row>> rows = database.Query(
            "SELECT id, received_ms, path, body FROM reports WHERE id > ?1 AND framing != 'bad' ORDER BY id LIMIT ?2",
            {after, kBatchRows});
        if (!rows)
            return rows.GetError();
        if (rows->empty())
            return {};
        Result<void> parsed = database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
            for (const ServerDatabase::Row& row : *rows) {
                const auto* body = std::get_if<std::string>(&row[3]);
                const auto* path = std::get_if<std::string>(&row[2]);
                if (!body || !path)
                    continue;
                Result<void> one = ReportRoutes::StoreParsed(transaction, std::get<std::int64_t>(row[0]), std::get<std::int64_t>(row[1]),
                    *path, ReportRoutes::Unframe(*body).text);
                if (!one)
                    return one;
            }
            return {};
        });
        if (!parsed)
            return parsed;
        after = std::get<std::int64_t>(rows->back()[0]);
    }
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
    // The body is kept as bytes, once: a report may hold anything a client sent, and its text
    // is the body unframed. The parsed rows carry the time of their report, so a range or a
    // purge needs no join.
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
)"},
        {2, R"(
ALTER TABLE reports DROP COLUMN text;
CREATE INDEX IF NOT EXISTS reports_by_time ON reports(received_ms);
CREATE TABLE IF NOT EXISTS report_events (
    report INTEGER PRIMARY KEY,
    received_ms INTEGER NOT NULL,
    day INTEGER NOT NULL,
    name TEXT NOT NULL,
    installation TEXT NOT NULL,
    bucket TEXT NOT NULL,
    level INTEGER,
    placement TEXT NOT NULL,
    network TEXT NOT NULL,
    revenue REAL
);
CREATE INDEX IF NOT EXISTS report_events_by_name ON report_events(name, received_ms);
CREATE INDEX IF NOT EXISTS report_events_by_time ON report_events(received_ms);
CREATE INDEX IF NOT EXISTS report_events_by_installation ON report_events(installation, day);
CREATE TABLE IF NOT EXISTS report_errors (
    report INTEGER PRIMARY KEY,
    received_ms INTEGER NOT NULL,
    digest TEXT NOT NULL,
    excerpt TEXT NOT NULL,
    bytes INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS report_errors_by_time ON report_errors(received_ms, digest);
)"}};
    Result<int> before = database.SchemaVersion("reports");
    if (!before)
        return before.GetError();
    if (Result<void> migrated = database.Migrate("reports", kSteps); !migrated)
        return migrated;
    // Rows stored by an older server are parsed once; a second server doing the same at the
    // same time writes nothing twice (a parsed row is keyed by its report).
    return *before == 1 ? ParseStoredReports(database) : Result<void>();
}

Result<void> ReportRoutes::StoreParsed(ServerDatabase::Transaction& transaction, std::int64_t report, std::int64_t receivedMs,
    std::string_view path, std::string_view text)
{
    if (path == ReportRoutes::kEventPath) {
        const std::optional<ParsedEvent> event = ParseEvent(text);
        if (!event)
            return {};
        Result<std::vector<ServerDatabase::Row>> stored = transaction.Query(
            "INSERT INTO report_events (report, received_ms, day, name, installation, bucket, level, placement, network, "
            "revenue) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (report) DO NOTHING",
            {report, receivedMs, receivedMs / kDayMs, event->name, event->installation, event->bucket,
                Optional(event->level), event->placement, event->network, Optional(event->revenue)});
        return stored ? Result<void>() : Result<void>(stored.GetError());
    }
    if (path == ReportRoutes::kErrorPath) {
        const std::string condition = ConditionOf(text);
        Result<std::vector<ServerDatabase::Row>> stored = transaction.Query(
            "INSERT INTO report_errors (report, received_ms, digest, excerpt, bytes) VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT (report) DO NOTHING",
            {report, receivedMs, Sha256Hex(condition), CleanUtf8(condition, ReportRoutes::kErrorExcerpt),
                static_cast<std::int64_t>(condition.size())});
        return stored ? Result<void>() : Result<void>(stored.GetError());
    }
    return {};
}

Result<void> ReportRoutes::DumpEvents(ServerDatabase& database, std::ostream& out)
{
    // No schema, no reports: a database the server never stored one in.
    Result<std::vector<ServerDatabase::Row>> version
        = database.Query("SELECT version FROM schema_versions WHERE owner = 'reports'");
    if (!version || !ServerDatabase::FirstInteger(*version))
        return {};
    for (std::int64_t after = 0;;) {
        Result<std::vector<ServerDatabase::Row>> rows = database.Query(
            "SELECT id, received_ms, path, headers, body, framing FROM reports WHERE id > ?1 ORDER BY id LIMIT ?2",
            {after, kBatchRows});
        if (!rows)
            return rows.GetError();
        if (rows->empty())
            return {};
        for (const ServerDatabase::Row& row : *rows) {
            const auto text = [&row](std::size_t column) {
                const auto* value = std::get_if<std::string>(&row[column]);
                return value ? *value : std::string();
            };
            const auto number = [&row](std::size_t column) {
                const auto* value = std::get_if<std::int64_t>(&row[column]);
                return value ? *value : 0;
            };
            const std::string body = text(4);
            nlohmann::ordered_json line;
            line["id"] = number(0);
            line["receivedMs"] = number(1);
            line["path"] = text(2);
            line["headers"] = nlohmann::ordered_json::parse(text(3), nullptr, false);
            line["bodyBase64"] = Base64(body);
            line["bodyBytes"] = body.size();
            line["framing"] = text(5);
            line["text"] = Unframe(body).text;
            out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        }
        after = std::get<std::int64_t>(rows->back()[0]);
    }
}

Result<std::int64_t> ReportRoutes::PurgeBefore(ServerDatabase& database, std::int64_t receivedBeforeMs)
{
    std::int64_t removed = 0;
    for (const char* table : {"report_events", "report_errors", "reports"}) {
        const std::string key = std::string_view(table) == "reports" ? "id" : "report";
        const std::string sql = fmt::format("DELETE FROM {0} WHERE {1} IN (SELECT {1} FROM {0} WHERE received_ms < ?1 "
                                            "ORDER BY received_ms LIMIT ?2) RETURNING {1}",
            table, key);
        for (;;) {
            Result<std::vector<ServerDatabase::Row>> gone = database.Query(sql, {receivedBeforeMs, kBatchRows});
            if (!gone)
                return gone.GetError();
            if (std::string_view(table) == "reports")
                removed += static_cast<std::int64_t>(gone->size());
            if (gone->size() < static_cast<std::size_t>(kBatchRows))
                break;
        }
    }
    return removed;
}

ReportRoutes::~ReportRoutes()
{
    {
        std::lock_guard lock(purgeMutex);
        stopping = true;
    }
    purgeWake.notify_all();
    if (purger.joinable())
        purger.join();
}

void ReportRoutes::PurgeDaily(ServerDatabase& database, int retentionDays)
{
    std::unique_lock lock(purgeMutex);
    while (!stopping) {
        lock.unlock();
        const std::int64_t now = NowMillis();
        Result<std::int64_t> removed = PurgeBefore(database, now - retentionDays * kDayMs);
        if (removed) {
            lastPurgeRemoved = *removed;
            lastPurgeMs = now;
            Log::Info("reports: purged {} reports older than {} days", *removed, retentionDays);
        } else {
            Log::Warning("reports: purge failed: {}", removed.GetError().message);
        }
        lock.lock();
        purgeWake.wait_for(lock, std::chrono::hours(24), [this] { return stopping; });
    }
}

Result<void> ReportRoutes::Register(httplib::Server& server, ServerContext& context)
{
    if (Result<void> schema = CreateSchema(context.database); !schema)
        return schema;
    ServerDatabase& database = context.database;
    const auto store = [&database](const httplib::Request& request, httplib::Response& response) {
        const Unframed unframed = Unframe(request.body);
        const std::int64_t now = NowMillis();
        Result<void> stored = database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
            Result<std::vector<ServerDatabase::Row>> row = transaction.Query(
                "INSERT INTO reports (received_ms, path, headers, body, framing) VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id",
                {now, request.path, HeadersJson(request.headers), request.body, std::string(FramingName(unframed.framing))});
            if (!row)
                return row.GetError();
            const std::optional<std::int64_t> id = ServerDatabase::FirstInteger(*row);
            if (!id)
                return Error {"the stored report has no id"};
            return unframed.framing == Framing::Bad ? Result<void>()
                                                    : StoreParsed(transaction, *id, now, request.path, unframed.text);
        });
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

    context.statusFields.emplace_back("reportPurge", [this, days = context.options.reportRetentionDays] {
        const std::int64_t at = lastPurgeMs;
        nlohmann::json purge {{"retentionDays", days}, {"lastRunMs", at == 0 ? nlohmann::json() : nlohmann::json(at)},
            {"lastRemoved", lastPurgeRemoved.load()}};
        return purge.dump();
    });
    purger = std::thread([this, &database, days = context.options.reportRetentionDays] { PurgeDaily(database, days); });
    return {};
}
