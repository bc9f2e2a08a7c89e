#include "server/server_database.h"

#include <fmt/format.h>

#include <algorithm>

namespace {

constexpr const char* kVersionTable = "CREATE TABLE IF NOT EXISTS schema_versions ("
                                      " owner TEXT PRIMARY KEY NOT NULL,"
                                      " version INTEGER NOT NULL)";

Result<int> ReadVersion(ServerDatabase::Transaction& transaction, std::string_view owner)
{
    auto rows = transaction.Query("SELECT version FROM schema_versions WHERE owner = ?1", {std::string(owner)});
    if (!rows)
        return rows.GetError();
    return static_cast<int>(ServerDatabase::FirstInteger(*rows).value_or(0));
}

} // namespace

bool ServerDatabase::IsPostgresTarget(std::string_view target)
{
    return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

Result<std::unique_ptr<ServerDatabase>> ServerDatabase::Open(const std::filesystem::path& target, OpenOptions options)
{
    if (IsPostgresTarget(target.native()))
        return OpenPostgresDatabase(target.native(), std::max(1, options.connections), options.readOnly);
    return OpenSqliteDatabase(target, options.readOnly, std::max(2, options.connections));
}

std::string ServerDatabase::Redacted(std::string_view target)
{
    std::string text(target);
    if (!IsPostgresTarget(text))
        return text;
    // postgresql://user:password@host...: the password is what stands between ':' and '@'.
    const std::size_t authority = text.find("://") + 3;
    const std::size_t end = text.find_first_of("/?", authority);
    const std::size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= authority) {
        const std::size_t colon = text.find(':', authority);
        if (colon != std::string::npos && colon < at)
            text.replace(colon + 1, at - colon - 1, "***");
    }
    // ...?password=secret&...
    for (std::size_t from = text.find('?'); from != std::string::npos;) {
        const std::size_t key = text.find("password=", from);
        if (key == std::string::npos)
            break;
        const std::size_t value = key + std::string_view("password=").size();
        const std::size_t stop = text.find('&', value);
        text.replace(value, (stop == std::string::npos ? text.size() : stop) - value, "***");
        from = value + 3;
    }
    return text;
}

Result<void> ServerDatabase::Migrate(std::string_view owner, std::span<const Migration> steps)
{
    std::vector<Migration> ordered(steps.begin(), steps.end());
    std::ranges::sort(ordered, {}, &Migration::version);
    return Exclusive([&](Transaction& transaction) -> Result<void> {
        if (Result<void> table = transaction.ExecuteScript(kVersionTable); !table)
            return table;
        Result<int> current = ReadVersion(transaction, owner);
        if (!current)
            return current.GetError();
        int reached = *current;
        for (const Migration& step : ordered) {
            if (step.version <= reached)
                continue;
            if (Result<void> applied = transaction.ExecuteScript(SchemaSql(step.sql)); !applied)
                return Error {fmt::format("{} schema version {}: {}", owner, step.version, applied.GetError().message)};
            reached = step.version;
        }
        if (reached == *current)
            return {};
        auto recorded = transaction.Query("INSERT INTO schema_versions (owner, version) VALUES (?1, ?2)"
                                          " ON CONFLICT (owner) DO UPDATE SET version = excluded.version",
            {std::string(owner), std::int64_t {reached}});
        if (!recorded)
            return recorded.GetError();
        return {};
    });
}

Result<int> ServerDatabase::SchemaVersion(std::string_view owner)
{
    int version = 0;
    Result<void> read = Exclusive([&](Transaction& transaction) -> Result<void> {
        if (Result<void> table = transaction.ExecuteScript(kVersionTable); !table)
            return table;
        Result<int> found = ReadVersion(transaction, owner);
        if (!found)
            return found.GetError();
        version = *found;
        return {};
    });
    if (!read)
        return read.GetError();
    return version;
}

std::optional<std::int64_t> ServerDatabase::FirstInteger(const std::vector<Row>& rows)
{
    if (rows.empty() || rows.front().empty())
        return std::nullopt;
    if (const auto* number = std::get_if<std::int64_t>(&rows.front().front()))
        return *number;
    return std::nullopt;
}
