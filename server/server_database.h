#pragma once

#include "engine/core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

/// The reference server's state in one SQLite file (or in memory): each route module keeps
/// its own tables. Handlers run on the server's worker threads, so every call takes the
/// connection's lock; values always travel as bound parameters, never inside the SQL text.
class ServerDatabase {
public:
    using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
    using Row = std::vector<Value>;

    /// The connection inside one transaction (see Immediate): its statements run without
    /// taking the lock again, which the transaction already holds.
    class Transaction {
    public:
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        Result<std::vector<Row>> Query(std::string_view sql, const std::vector<Value>& parameters = {});

    private:
        friend class ServerDatabase;
        explicit Transaction(sqlite3* handle)
            : handle(handle)
        {
        }
        sqlite3* handle;
    };

    /// An empty path keeps the state in memory for this run.
    static Result<std::unique_ptr<ServerDatabase>> Open(const std::filesystem::path& file);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    /// Runs fixed SQL without parameters (schema statements), possibly several statements.
    Result<void> ExecuteScript(std::string_view sql);
    /// Runs one statement with ?1, ?2 ... bound to the values; the rows it returns.
    Result<std::vector<Row>> Query(std::string_view sql, const std::vector<Value>& parameters = {});

    /// Runs work as one immediate transaction (the write lock taken at its start, so two never
    /// interleave), holding the connection throughout: committed when work succeeds, rolled
    /// back when it returns an Error or throws (the exception goes on to the caller).
    Result<void> Immediate(const std::function<Result<void>(Transaction&)>& work);

    /// A whole number from the first column of the first row, if there is one.
    [[nodiscard]] static std::optional<std::int64_t> FirstInteger(const std::vector<Row>& rows);

private:
    ServerDatabase() = default;
    static Result<std::vector<Row>> Run(sqlite3* handle, std::string_view sql, const std::vector<Value>& parameters);
    struct Closer {
        void operator()(sqlite3* database) const;
    };
    std::unique_ptr<sqlite3, Closer> database;
    std::mutex mutex;
};
