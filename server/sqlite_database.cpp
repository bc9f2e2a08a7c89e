#include "server/server_database.h"

#include "server/private_file.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <mutex>

namespace {

constexpr int kBusyTimeoutMilliseconds = 2000;

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;
struct ConnectionCloser {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

void Bind(sqlite3_stmt* statement, int index, const ServerDatabase::Value& value)
{
    if (const auto* number = std::get_if<std::int64_t>(&value))
        sqlite3_bind_int64(statement, index, *number);
    else if (const auto* real = std::get_if<double>(&value))
        sqlite3_bind_double(statement, index, *real);
    else if (const auto* text = std::get_if<std::string>(&value))
        sqlite3_bind_text(statement, index, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, index);
}

ServerDatabase::Value Column(sqlite3_stmt* statement, int index)
{
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
        return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
    }
    default:
        return std::monostate {};
    }
}

Result<std::vector<ServerDatabase::Row>> Run(
    sqlite3* handle, std::string_view sql, const std::vector<ServerDatabase::Value>& parameters)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        return Error {fmt::format("database: {} in \"{}\"", sqlite3_errmsg(handle), sql)};
    Statement statement(raw);
    for (std::size_t i = 0; i < parameters.size(); ++i)
        Bind(raw, static_cast<int>(i + 1), parameters[i]);
    std::vector<ServerDatabase::Row> rows;
    for (;;) {
        const int step = sqlite3_step(raw);
        if (step == SQLITE_DONE)
            return rows;
        if (step != SQLITE_ROW)
            return Error {fmt::format("database: {} in \"{}\"", sqlite3_errmsg(handle), sql)};
        ServerDatabase::Row row;
        const int columns = sqlite3_column_count(raw);
        for (int column = 0; column < columns; ++column)
            row.push_back(Column(raw, column));
        rows.push_back(std::move(row));
    }
}

Result<void> RunScript(sqlite3* handle, std::string_view sql)
{
    const std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(handle, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        Error error {fmt::format("database: {}", message ? message : "unknown error")};
        sqlite3_free(message);
        return error;
    }
    return {};
}

/// The state in one SQLite file (or in memory) behind one connection: every call takes the
/// connection's lock, and a transaction holds it throughout, so two never interleave.
class SqliteDatabase final : public ServerDatabase {
public:
    SqliteDatabase(Connection connection, std::string description)
        : connection(std::move(connection))
        , description(std::move(description))
    {
    }

    [[nodiscard]] std::string Describe() const override { return description; }

    Result<void> ExecuteScript(std::string_view sql) override
    {
        std::lock_guard lock(mutex);
        return RunScript(connection.get(), sql);
    }

    Result<std::vector<Row>> Query(std::string_view sql, const std::vector<Value>& parameters) override
    {
        std::lock_guard lock(mutex);
        return Run(connection.get(), sql, parameters);
    }

    Result<void> Immediate(const std::function<Result<void>(Transaction&)>& work) override
    {
        std::lock_guard lock(mutex);
        sqlite3* handle = connection.get();
        // The write lock is taken at the start, so a second process on the same file waits
        // (up to the busy timeout) instead of failing part way through.
        if (Result<std::vector<Row>> begun = Run(handle, "BEGIN IMMEDIATE", {}); !begun)
            return begun.GetError();
        const auto rollBack = [handle] { sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr); };
        Held transaction(handle);
        Result<void> outcome;
        try {
            outcome = work(transaction);
        } catch (...) {
            rollBack();
            throw;
        }
        if (!outcome) {
            rollBack();
            return outcome;
        }
        if (Result<std::vector<Row>> committed = Run(handle, "COMMIT", {}); !committed) {
            rollBack();
            return committed.GetError();
        }
        return {};
    }

protected:
    Result<void> Exclusive(const std::function<Result<void>(Transaction&)>& work) override { return Immediate(work); }
    [[nodiscard]] std::string SchemaSql(std::string_view sql) const override { return std::string(sql); }

private:
    /// The connection while Immediate holds its lock.
    class Held final : public Transaction {
    public:
        explicit Held(sqlite3* handle)
            : handle(handle)
        {
        }
        Result<std::vector<Row>> Query(std::string_view sql, const std::vector<Value>& parameters) override
        {
            return Run(handle, sql, parameters);
        }
        Result<void> ExecuteScript(std::string_view sql) override { return RunScript(handle, sql); }

    private:
        sqlite3* handle;
    };

    Connection connection;
    std::string description;
    std::mutex mutex;
};

} // namespace

Result<std::unique_ptr<ServerDatabase>> OpenSqliteDatabase(const std::filesystem::path& file, bool readOnly)
{
    const std::string target = file.empty() ? std::string(":memory:") : file.string();
    if (!file.empty()) {
        // Installation ids (the protocol's only credential) and balances are the owner's only;
        // SQLite makes its write-ahead log and shared-memory index with the database's mode.
        for (const char* suffix : {"-wal", "-shm"}) {
            if (Result<void> narrowed = NarrowToOwner(target + suffix); !narrowed)
                return narrowed.GetError();
        }
        if (!readOnly) {
            if (Result<void> made = EnsurePrivateFile(file); !made)
                return made.GetError();
        }
    }
    sqlite3* handle = nullptr;
    const int mode = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int code = sqlite3_open_v2(target.c_str(), &handle, mode | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection connection(handle);
    if (code != SQLITE_OK)
        return Error {fmt::format("database {}: {}", target, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code))};
    sqlite3_busy_timeout(handle, kBusyTimeoutMilliseconds);
    // A reader leaves the journal as the server set it. A credit is on disk before the game
    // hears of it: each commit waits for the log to reach the disk, so a power cut cannot take
    // back an acknowledged write.
    if (!file.empty() && !readOnly) {
        if (Result<void> journal = RunScript(handle, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"); !journal)
            return journal.GetError();
    }
    return std::unique_ptr<ServerDatabase>(std::make_unique<SqliteDatabase>(
        std::move(connection), file.empty() ? std::string("SQLite in memory") : fmt::format("SQLite file {}", target)));
}
