#include "server/server_database.h"

#include "server/private_file.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

constexpr int kBusyTimeoutMilliseconds = 2000;
/// Distinct statements a connection keeps prepared. Routes use a few dozen fixed texts; the cap
/// only matters for text built per request, which would otherwise grow the cache without end.
constexpr std::size_t kCachedStatements = 256;
/// Transactions committed together at most, so one commit's wait stays short.
constexpr std::size_t kMostPerCommit = 256;

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;
// The v2 close also accepts a connection that still has unfinalized statements and frees it once
// the last of them is gone.
struct ConnectionCloser {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Parameter indexes start at 1. A value that is no integer, double or string binds as NULL.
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
    // Text and blobs both come back as a string of raw bytes, so a blob bound back from such a
    // value is stored as text. SQLite gives a null pointer for an empty blob; the length is then 0
    // and the result an empty string.
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
        return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
    }
    default:
        return std::monostate {};
    }
}

/// One connection and the statements prepared on it, each kept by its SQL text and reused for
/// every later call with the same text: parsing and planning cost more than most statements'
/// work. Used by one thread at a time (whoever holds the connection).
class Link {
public:
    explicit Link(Connection connection)
        : connection(std::move(connection))
    {
    }

    [[nodiscard]] sqlite3* Handle() const { return connection.get(); }
    [[nodiscard]] std::int64_t Prepared() const { return prepared.load(std::memory_order_relaxed); }

    /// The statement for this text, prepared the first time it is asked for.
    Result<sqlite3_stmt*> Prepare(std::string_view sql)
    {
        const auto found = statements.find(std::string(sql));
        if (found != statements.end()) {
            found->second.lastUse = ++uses;
            return found->second.statement.get();
        }
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(Handle(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return Error {fmt::format("database: {} in \"{}\"", sqlite3_errmsg(Handle()), sql)};
        }
        prepared.fetch_add(1, std::memory_order_relaxed);
        if (raw == nullptr) // only white space or a comment: nothing to run, nothing to keep
            return raw;
        if (statements.size() >= kCachedStatements) {
            const auto oldest = std::ranges::min_element(
                statements, {}, [](const auto& entry) { return entry.second.lastUse; });
            statements.erase(oldest);
        }
        statements.emplace(std::string(sql), Cached {Statement(raw), ++uses});
        return raw;
    }

    Result<std::vector<ServerDatabase::Row>> Run(std::string_view sql, const std::vector<ServerDatabase::Value>& parameters)
    {
        Result<sqlite3_stmt*> prepared = Prepare(sql);
        if (!prepared)
            return prepared.GetError();
        return Step(*prepared, sql, parameters);
    }

    /// Runs a prepared statement to its end and leaves it ready for the next call.
    Result<std::vector<ServerDatabase::Row>> Step(
        sqlite3_stmt* statement, std::string_view sql, const std::vector<ServerDatabase::Value>& parameters)
    {
        std::vector<ServerDatabase::Row> rows;
        if (statement == nullptr)
            return rows;
        // A statement left mid-way would keep its read open, and old bindings would leak into
        // a call that binds fewer values.
        struct Reset {
            sqlite3_stmt* statement;
            ~Reset()
            {
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
            }
        } reset {statement};
        for (std::size_t i = 0; i < parameters.size(); ++i)
            Bind(statement, static_cast<int>(i + 1), parameters[i]);
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE)
                return rows;
            if (step != SQLITE_ROW)
                return Error {fmt::format("database: {} in \"{}\"", sqlite3_errmsg(Handle()), sql)};
            ServerDatabase::Row row;
            const int columns = sqlite3_column_count(statement);
            row.reserve(static_cast<std::size_t>(columns));
            for (int column = 0; column < columns; ++column)
                row.push_back(Column(statement, column));
            rows.push_back(std::move(row));
        }
    }

    Result<void> Script(std::string_view sql) const
    {
        const std::string text(sql);
        char* message = nullptr;
        if (sqlite3_exec(Handle(), text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            Error error {fmt::format("database: {}", message ? message : sqlite3_errmsg(Handle()))};
            sqlite3_free(message);
            return error;
        }
        return {};
    }

    void RollBack() const { sqlite3_exec(Handle(), "ROLLBACK", nullptr, nullptr, nullptr); }
    [[nodiscard]] bool InTransaction() const { return sqlite3_get_autocommit(Handle()) == 0; }

private:
    struct Cached {
        Statement statement;
        std::uint64_t lastUse = 0;
    };
    // Declared before the statements, so they are finalized before the connection closes.
    Connection connection;
    std::unordered_map<std::string, Cached> statements;
    std::uint64_t uses = 0;
    std::atomic<std::int64_t> prepared {0};
};

/// Copies the write-ahead log back into the database file on a thread and connection of its
/// own once the log has grown past a mark. SQLite would otherwise do it inside the commit that
/// crossed the mark, and every transaction of that commit would wait for the copy and its
/// flushes to disk; a copy that readers hold back (it stops at the oldest snapshot in use) would
/// be tried again in the next commit, and the next.
class Checkpointer {
public:
    static constexpr int kPages = 1000; // SQLite's own mark: about 4 MB of log

    explicit Checkpointer(Connection connection)
        : connection(std::move(connection))
        , thread([this] { Run(); })
    {
    }
    ~Checkpointer()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_one();
        thread.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    /// Has the writer report the log's size after each commit (this replaces SQLite's own
    /// checkpoints there).
    void Watch(sqlite3* writer)
    {
        sqlite3_wal_hook(
            writer,
            [](void* self, sqlite3*, const char*, int pages) {
                static_cast<Checkpointer*>(self)->Grown(pages);
                return SQLITE_OK;
            },
            this);
    }

private:
    /// The log holds this many pages after a commit (on the writer's thread).
    void Grown(int pages)
    {
        // A log that readers keep from being copied whole grows on; one more copy is due each
        // time it has grown by the mark again, not after every commit (each copy flushes the
        // database file, and a flush at every commit would hold the log's own flushes back).
        if (pages < lastPages)
            nextMark = kPages; // the log began again from its start
        lastPages = pages;
        if (pages < nextMark)
            return;
        nextMark = pages + kPages;
        {
            std::lock_guard lock(mutex);
            due = true;
        }
        changed.notify_one();
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return due || stopping; });
            if (stopping)
                return;
            due = false;
            lock.unlock();
            // Passive: takes no lock a writer or reader waits for, copies what no snapshot in
            // use still needs from the log.
            sqlite3_wal_checkpoint_v2(connection.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        }
    }

    int lastPages = 0; // the writer's
    int nextMark = kPages; // the writer's
    Connection connection;
    std::mutex mutex;
    std::condition_variable changed;
    bool due = false;
    bool stopping = false;
    std::thread thread; // last: it starts once the rest is made
};

/// A transaction's view of the connection it runs on.
class OnLink final : public ServerDatabase::Transaction {
public:
    explicit OnLink(Link& link)
        : link(link)
    {
    }
    Result<std::vector<ServerDatabase::Row>> Query(std::string_view sql, const std::vector<ServerDatabase::Value>& parameters) override
    {
        return link.Run(sql, parameters);
    }
    Result<void> ExecuteScript(std::string_view sql) override { return link.Script(sql); }

private:
    Link& link;
};

/// The state in one SQLite file (or in memory). A file is in write-ahead-log mode with one
/// connection that writes and a pool that only reads, so a long read holds neither the writer
/// nor another reader: each reader sees the last commit from before its read began. Write
/// transactions queue for the writer, and whoever finds it free runs every one that is waiting
/// inside one database transaction, each in a savepoint of its own, and commits them with one
/// wait for the disk; none hears of its success before that commit is durable, and when the
/// commit fails, all of them fail. Memory has one connection for everything (a second
/// connection would see another database).
class SqliteDatabase final : public ServerDatabase {
public:
    SqliteDatabase(std::unique_ptr<Checkpointer> checkpointer, std::unique_ptr<Link> writer,
        std::vector<std::unique_ptr<Link>> readers, std::string description)
        : checkpointer(std::move(checkpointer))
        , writer(std::move(writer))
        , readers(std::move(readers))
        , description(std::move(description))
    {
        for (const std::unique_ptr<Link>& reader : this->readers)
            idle.push_back(reader.get());
    }

    [[nodiscard]] std::string Describe() const override { return description; }

    Result<void> ExecuteScript(std::string_view sql) override
    {
        std::lock_guard lock(writing);
        return writer->Script(sql);
    }

    Result<std::vector<Row>> Query(std::string_view sql, const std::vector<Value>& parameters) override
    {
        if (!readers.empty()) {
            Borrowed reader(*this);
            Result<sqlite3_stmt*> prepared = reader->Prepare(sql);
            if (!prepared)
                return prepared.GetError();
            if (*prepared == nullptr || sqlite3_stmt_readonly(*prepared))
                return reader->Step(*prepared, sql, parameters);
        } else {
            std::lock_guard lock(writing);
            Result<sqlite3_stmt*> prepared = writer->Prepare(sql);
            if (!prepared)
                return prepared.GetError();
            if (*prepared == nullptr || sqlite3_stmt_readonly(*prepared))
                return writer->Step(*prepared, sql, parameters);
        }
        // A change waits for its commit like any other write.
        std::vector<Row> rows;
        Result<void> done = Immediate([&](Transaction& transaction) -> Result<void> {
            Result<std::vector<Row>> result = transaction.Query(sql, parameters);
            if (!result)
                return result.GetError();
            rows = std::move(result.Value());
            return {};
        });
        if (!done)
            return done.GetError();
        return rows;
    }

    Result<void> Read(const std::function<Result<void>(Transaction&)>& work) override
    {
        if (readers.empty()) {
            std::lock_guard lock(writing);
            return InTransaction(*writer, "BEGIN", work);
        }
        Borrowed reader(*this);
        return InTransaction(*reader, "BEGIN", work);
    }

    Result<void> Immediate(const std::function<Result<void>(Transaction&)>& work) override
    {
        Waiting mine;
        mine.work = &work;
        std::unique_lock lock(queueLock);
        queue.push_back(&mine);
        if (!leading)
            leading = mine.leads = true;
        mine.wake.wait(lock, [&] { return mine.done || mine.leads; });
        if (!mine.done) {
            // The group is taken from the front of the queue, where this one is.
            std::vector<Waiting*> group;
            while (!queue.empty() && group.size() < kMostPerCommit) {
                group.push_back(queue.front());
                queue.pop_front();
            }
            lock.unlock();
            CommitTogether(group);
            lock.lock();
            // Each is woken on its own: waking every waiter for each commit would cost more
            // than the commit.
            for (Waiting* waiting : group) {
                waiting->done = true;
                waiting->wake.notify_one();
            }
            if (queue.empty()) {
                leading = false;
            } else {
                queue.front()->leads = true;
                queue.front()->wake.notify_one();
            }
        }
        lock.unlock();
        if (mine.thrown)
            std::rethrow_exception(mine.thrown);
        return std::move(mine.outcome);
    }

    [[nodiscard]] Counters Count() const override
    {
        Counters counters;
        counters.statementsPrepared = writer->Prepared();
        for (const std::unique_ptr<Link>& reader : readers)
            counters.statementsPrepared += reader->Prepared();
        counters.commits = commits.load(std::memory_order_relaxed);
        counters.transactionsCommitted = committed.load(std::memory_order_relaxed);
        std::lock_guard lock(queueLock);
        counters.waitingTransactions = static_cast<std::int64_t>(queue.size());
        return counters;
    }

protected:
    // BEGIN IMMEDIATE already admits one writer at a time, so exclusive work needs no stronger
    // lock.
    Result<void> Exclusive(const std::function<Result<void>(Transaction&)>& work) override { return Immediate(work); }
    [[nodiscard]] std::string SchemaSql(std::string_view sql) const override { return std::string(sql); }

private:
    /// One write transaction waiting for the writer, and what became of it.
    struct Waiting {
        const std::function<Result<void>(Transaction&)>* work = nullptr;
        Result<void> outcome;
        std::exception_ptr thrown;
        bool ran = false; // its work succeeded and waits for the commit
        bool done = false;
        bool leads = false; // commits the next group, its own first
        std::condition_variable wake;
    };

    /// A reader from the pool for as long as this lives.
    class Borrowed {
    public:
        explicit Borrowed(SqliteDatabase& owner)
            : owner(owner)
        {
            std::unique_lock lock(owner.poolLock);
            owner.poolChanged.wait(lock, [&] { return !owner.idle.empty(); });
            link = owner.idle.back();
            owner.idle.pop_back();
        }
        ~Borrowed()
        {
            {
                std::lock_guard lock(owner.poolLock);
                owner.idle.push_back(link);
            }
            owner.poolChanged.notify_one();
        }
        Borrowed(const Borrowed&) = delete;
        Borrowed& operator=(const Borrowed&) = delete;
        Link* operator->() const { return link; }
        Link& operator*() const { return *link; }

    private:
        SqliteDatabase& owner;
        Link* link = nullptr;
    };

    static Result<void> InTransaction(Link& link, std::string_view begin, const std::function<Result<void>(Transaction&)>& work)
    {
        if (Result<std::vector<Row>> begun = link.Run(begin, {}); !begun)
            return begun.GetError();
        OnLink transaction(link);
        Result<void> outcome;
        try {
            outcome = work(transaction);
        } catch (...) {
            link.RollBack();
            throw;
        }
        if (!outcome) {
            link.RollBack();
            return outcome;
        }
        if (Result<std::vector<Row>> ended = link.Run("COMMIT", {}); !ended) {
            link.RollBack();
            return ended.GetError();
        }
        return {};
    }

    /// Fails every transaction of the group whose work had succeeded: it was never committed.
    static void Lost(std::span<Waiting* const> group, const Error& error)
    {
        for (Waiting* waiting : group) {
            if (waiting->ran) {
                waiting->ran = false;
                waiting->outcome = Error {fmt::format("not committed: {}", error.message)};
            }
        }
    }

    void CommitTogether(std::span<Waiting* const> group)
    {
        std::lock_guard lock(writing);
        Link& link = *writer;
        OnLink transaction(link);
        std::size_t first = 0; // of the transactions in the database transaction now open
        bool open = false;
        for (std::size_t i = 0; i < group.size(); ++i) {
            Waiting& waiting = *group[i];
            if (!open) {
                // The write lock is taken at the start, so a second process on the same file
                // waits (up to the busy timeout) instead of failing part way through.
                if (Result<std::vector<Row>> begun = link.Run("BEGIN IMMEDIATE", {}); !begun) {
                    waiting.outcome = begun.GetError();
                    continue;
                }
                open = true;
                first = i;
            }
            if (Result<std::vector<Row>> saved = link.Run("SAVEPOINT one", {}); !saved) {
                waiting.outcome = saved.GetError();
                continue;
            }
            try {
                waiting.outcome = (*waiting.work)(transaction);
            } catch (...) {
                waiting.thrown = std::current_exception();
            }
            const bool succeeded = !waiting.thrown && waiting.outcome.Ok();
            if (succeeded && link.Run("RELEASE one", {}).Ok()) {
                waiting.ran = true;
            } else {
                if (succeeded)
                    waiting.outcome = Error {fmt::format("database: {}", sqlite3_errmsg(link.Handle()))};
                if (link.InTransaction()) {
                    (void)link.Run("ROLLBACK TO one", {});
                    (void)link.Run("RELEASE one", {});
                }
            }
            if (!link.InTransaction()) {
                // SQLite rolled the whole transaction back (out of memory or disk, an I/O
                // error): the others in it are gone too.
                Lost(group.subspan(first, i + 1 - first), Error {sqlite3_errmsg(link.Handle())});
                open = false;
            }
        }
        if (!open)
            return;
        if (Result<std::vector<Row>> ended = link.Run("COMMIT", {}); !ended) {
            link.RollBack();
            Lost(group.subspan(first), ended.GetError());
            return;
        }
        commits.fetch_add(1, std::memory_order_relaxed);
        for (Waiting* waiting : group.subspan(first)) {
            if (waiting->ran)
                committed.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Before the writer, so the writer (which calls it after each commit) closes first.
    std::unique_ptr<Checkpointer> checkpointer;
    std::unique_ptr<Link> writer;
    std::mutex writing; // held by whoever uses the writer

    std::vector<std::unique_ptr<Link>> readers;
    std::vector<Link*> idle;
    std::mutex poolLock;
    std::condition_variable poolChanged;

    std::deque<Waiting*> queue;
    bool leading = false; // a thread is committing a group, or has been chosen to
    mutable std::mutex queueLock;

    std::atomic<std::int64_t> commits {0};
    std::atomic<std::int64_t> committed {0};
    std::string description;
};

Result<Connection> OpenConnection(const std::string& target, int mode)
{
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(target.c_str(), &handle, mode | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection connection(handle);
    if (code != SQLITE_OK)
        return Error {fmt::format("database {}: {}", target, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code))};
    sqlite3_busy_timeout(handle, kBusyTimeoutMilliseconds);
    return connection;
}

} // namespace

Result<std::unique_ptr<ServerDatabase>> OpenSqliteDatabase(const std::filesystem::path& file, bool readOnly, int connections)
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
    const int mode = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    Result<Connection> opened = OpenConnection(target, mode);
    if (!opened)
        return opened.GetError();
    auto writer = std::make_unique<Link>(std::move(opened.Value()));
    // A reader leaves the journal as the server set it. A credit is on disk before the game
    // hears of it: each commit waits for the log to reach the disk, so a power cut cannot take
    // back an acknowledged write.
    if (!file.empty() && !readOnly) {
        if (Result<void> journal = writer->Script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"); !journal)
            return journal.GetError();
    }
    std::unique_ptr<Checkpointer> checkpointer;
    if (!file.empty() && !readOnly) {
        Result<Connection> own = OpenConnection(target, mode);
        if (!own)
            return own.GetError();
        checkpointer = std::make_unique<Checkpointer>(std::move(own.Value()));
        checkpointer->Watch(writer->Handle());
    }
    std::vector<std::unique_ptr<Link>> readers;
    if (!file.empty()) {
        for (int i = 0; i < std::max(1, connections - 1); ++i) {
            Result<Connection> reader = OpenConnection(target, mode);
            if (!reader)
                return reader.GetError();
            auto link = std::make_unique<Link>(std::move(reader.Value()));
            if (Result<void> only = link->Script("PRAGMA query_only=ON;"); !only)
                return only.GetError();
            readers.push_back(std::move(link));
        }
    }
    return std::unique_ptr<ServerDatabase>(std::make_unique<SqliteDatabase>(std::move(checkpointer), std::move(writer), std::move(readers),
        file.empty() ? std::string("SQLite in memory") : fmt::format("SQLite file {}", target)));
}
