#pragma once

#include "engine/core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

/// Where the reference server keeps its state: an embedded SQLite file (or memory) for one
/// machine, or a PostgreSQL database that any number of server nodes share. Route modules speak
/// only through this interface, in the SQL both understand: ?1, ?2 ... placeholders (values are
/// always bound, never spliced into the text), INSERT ... ON CONFLICT, RETURNING. Handlers run
/// on the server's worker threads, so every call may come from any thread.
class ServerDatabase {
public:
    using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
    using Row = std::vector<Value>;

    /// One connection inside a transaction (see Immediate): its statements see and make the
    /// changes that commit, or roll back, together.
    class Transaction {
    public:
        Transaction() = default;
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        virtual ~Transaction() = default;
        virtual Result<std::vector<Row>> Query(std::string_view sql, const std::vector<Value>& parameters = {}) = 0;
        /// Fixed SQL without parameters, possibly several statements.
        virtual Result<void> ExecuteScript(std::string_view sql) = 0;
    };

    /// One step of a module's schema, applied once per database in the order of its version.
    /// Written with SQLite's type names in capitals, which each store maps onto its own:
    /// INTEGER (64 bits), REAL, TEXT, BLOB (bytes), and INTEGER PRIMARY KEY [AUTOINCREMENT] for
    /// an id the database hands out when an insert leaves it out (unique however many servers
    /// share the database).
    struct Migration {
        int version = 0;
        std::string_view sql;
    };

    struct OpenOptions {
        /// Connections a PostgreSQL store keeps at most; an SQLite file has one writer and one
        /// fewer readers than this (at least one).
        int connections = 8;
        /// Only reads: an SQLite file is opened read-only (and must exist), a PostgreSQL
        /// session refuses every write.
        bool readOnly = false;
    };

    /// An empty target keeps the state in memory for this run; "postgresql://..." (or
    /// "postgres://...") connects to that database; anything else is an SQLite file.
    static Result<std::unique_ptr<ServerDatabase>> Open(const std::filesystem::path& target, OpenOptions options);
    static Result<std::unique_ptr<ServerDatabase>> Open(const std::filesystem::path& target)
    {
        return Open(target, OpenOptions {});
    }
    /// The target with any password in it replaced by "***", fit for a log line.
    [[nodiscard]] static std::string Redacted(std::string_view target);
    [[nodiscard]] static bool IsPostgresTarget(std::string_view target);

    virtual ~ServerDatabase() = default;
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    /// What this store is, for the log ("SQLite in memory", "PostgreSQL at ...", password hidden).
    [[nodiscard]] virtual std::string Describe() const = 0;

    /// Runs fixed SQL without parameters (schema statements), possibly several statements.
    virtual Result<void> ExecuteScript(std::string_view sql) = 0;
    /// Runs one statement with ?1, ?2 ... bound to the values, committed on its own; the rows it returns.
    virtual Result<std::vector<Row>> Query(std::string_view sql, const std::vector<Value>& parameters = {}) = 0;

    /// Runs work as one transaction, however many servers share the database: committed when
    /// work succeeds, rolled back when it returns an Error or throws (the exception goes on to
    /// the caller). It sees one snapshot, and of two transactions that change the same row only
    /// one commits: an invariant holds across servers when every transaction that could break it
    /// changes the row that guards it (a balance, a player's counters) or inserts under a unique
    /// key. A store may run work again, from the start, when the database refused to commit it
    /// against a concurrent one, so work sets what it hands out afresh on every run and has no
    /// effect outside the transaction.
    virtual Result<void> Immediate(const std::function<Result<void>(Transaction&)>& work) = 0;
    /// Runs work that only reads as one transaction on one snapshot, without waiting for
    /// writers or holding them up: a statement that would change something is an Error.
    virtual Result<void> Read(const std::function<Result<void>(Transaction&)>& work) { return Immediate(work); }

    /// What the store has done so far, for the log and the benchmarks; zero where a store does
    /// not count it.
    struct Counters {
        std::int64_t statementsPrepared = 0; // SQL texts parsed, over every connection
        std::int64_t commits = 0; // database commits of write transactions
        std::int64_t transactionsCommitted = 0; // Immediate transactions those commits carried
        std::int64_t waitingTransactions = 0; // Immediate transactions queued for the writer now
    };
    [[nodiscard]] virtual Counters Count() const { return {}; }

    /// Brings the tables of `owner` (a module's name) up to its newest version: every step above
    /// the version recorded for it runs, with the new version, in one transaction that no other
    /// server runs at the same time. A database already past these steps is left as it is.
    Result<void> Migrate(std::string_view owner, std::span<const Migration> steps);
    /// The version recorded for `owner`; 0 for none.
    Result<int> SchemaVersion(std::string_view owner);

    /// A whole number from the first column of the first row, if there is one.
    [[nodiscard]] static std::optional<std::int64_t> FirstInteger(const std::vector<Row>& rows);

protected:
    ServerDatabase() = default;
    /// Like Immediate, but one at a time across every server of the database and with each
    /// statement seeing what the one before it committed: for schema changes.
    virtual Result<void> Exclusive(const std::function<Result<void>(Transaction&)>& work) = 0;
    /// A migration's SQL in this store's own type names.
    [[nodiscard]] virtual std::string SchemaSql(std::string_view sql) const = 0;
};

Result<std::unique_ptr<ServerDatabase>> OpenSqliteDatabase(
    const std::filesystem::path& file, bool readOnly = false, int connections = 8);
Result<std::unique_ptr<ServerDatabase>> OpenPostgresDatabase(const std::string& target, int connections, bool readOnly = false);
