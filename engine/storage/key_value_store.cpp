#include "engine/storage/key_value_store.h"

#include "engine/core/log.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <system_error>

// Durability: the journal is a write-ahead log with synchronous=NORMAL. A write is one
// transaction appended to the log with write(2) before SetX returns, so it sits in the
// kernel's page cache and survives the process being killed at any moment; a power cut can
// drop the last few writes but never leaves a damaged file. FULL would fsync every write,
// which costs milliseconds per coin or life on a phone's flash for no gain against the
// failure that actually happens to games (the system killing the process).
//
// Threads: the connection is opened without SQLite's own mutex. The store is used from one
// thread at a time (the main thread); handing it to another thread between calls is safe.

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type INTEGER NOT NULL,"
    " value"  // no declared type: SQLite keeps each value in the class it was bound with
    ") WITHOUT ROWID";
constexpr std::array<std::string_view, 3> kColumns {"key", "type", "value"};

constexpr const char* kSelect = "SELECT type, value FROM entries WHERE key = ?1";
constexpr const char* kUpsert = "INSERT INTO entries (key, type, value) VALUES (?1, ?2, ?3)"
                                " ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value";
constexpr const char* kDelete = "DELETE FROM entries WHERE key = ?1";
constexpr const char* kDeleteAll = "DELETE FROM entries";

// A lock held by another process (a second copy of the game) is waited for this long before
// the call gives up and logs.
constexpr int kBusyTimeoutMilliseconds = 1000;

/// Resets a reused statement when the call that stepped it ends, whatever way it ends.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* statement)
        : statement(statement)
    {
    }
    ~ResetOnExit() { sqlite3_reset(statement); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* statement;
};

// A default-constructed string_view has no data pointer, and SQLite binds a null pointer as
// NULL rather than as an empty text.
void BindText(sqlite3_stmt* statement, int index, std::string_view text)
{
    sqlite3_bind_text(statement, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
        SQLITE_STATIC);
}

bool IsDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string_view TypeName(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "an int";
    case SQLITE_FLOAT:
        return "a float";
    case SQLITE_TEXT:
        return "a string";
    case SQLITE_BLOB:
        return "a blob";
    case SQLITE_NULL:
        return "nothing";
    }
    return "an unknown type";
}

std::filesystem::path WithSuffix(const std::filesystem::path& file, std::string_view suffix)
{
    std::filesystem::path result = file;
    result += std::string(suffix);
    return result;
}

/// Moves a damaged store (and its write-ahead log, which belongs to it) to the first free
/// "<name>.corrupt-<n>", so nothing is lost for a later look and the game starts afresh.
Result<std::filesystem::path> MoveAside(const std::filesystem::path& file)
{
    std::filesystem::path aside;
    for (int n = 1;; ++n) {
        aside = WithSuffix(file, ".corrupt-" + std::to_string(n));
        std::error_code error;
        if (!std::filesystem::exists(aside, error) && !error)
            break;
        if (n > 1000)
            return Error {"no free name to move " + file.string() + " aside"};
    }
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    if (error)
        return Error {"cannot move " + file.string() + " to " + aside.string() + ": " + error.message()};

    // A log left beside the fresh file would be replayed into it, bringing the damage back.
    const std::filesystem::path log = WithSuffix(file, "-wal");
    if (std::filesystem::exists(log, error)) {
        std::filesystem::rename(log, WithSuffix(aside, "-wal"), error);
        if (error && !std::filesystem::remove(log, error))
            return Error {"cannot move or remove " + log.string() + ": " + error.message()};
    }
    // The shared-memory index is derived from the log and is rebuilt on open.
    std::filesystem::remove(WithSuffix(file, "-shm"), error);
    return aside;
}

} // namespace

void KeyValueStore::SqliteCloser::operator()(sqlite3* database) const { sqlite3_close_v2(database); }
void KeyValueStore::SqliteCloser::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Result<std::unique_ptr<KeyValueStore>> KeyValueStore::Open(const std::filesystem::path& file)
{
    std::unique_ptr<KeyValueStore> store(new KeyValueStore());  // the constructor is private
    store->file = file;
    std::string reason;
    ConnectOutcome outcome = store->Connect(file.string(), Journal::WriteAhead, reason);
    if (outcome == ConnectOutcome::Ready)
        return store;
    store->Disconnect();
    if (outcome == ConnectOutcome::Unavailable)
        return Error {"cannot open the store " + file.string() + ": " + reason};

    Result<std::filesystem::path> aside = MoveAside(file);
    if (!aside)
        return Error {"the store " + file.string() + " is unreadable (" + reason + ") and " + aside.GetError().message};
    Log::Error("storage: {} is not a readable store ({}); moved it to {} and started a fresh one", file.string(),
        reason, aside->string());

    outcome = store->Connect(file.string(), Journal::WriteAhead, reason);
    if (outcome != ConnectOutcome::Ready)
        return Error {"cannot start a fresh store at " + file.string() + ": " + reason};
    return store;
}

std::unique_ptr<KeyValueStore> KeyValueStore::InMemory()
{
    std::unique_ptr<KeyValueStore> store(new KeyValueStore());  // the constructor is private
    store->file = ":memory:";
    std::string reason;
    if (store->Connect(":memory:", Journal::Memory, reason) != ConnectOutcome::Ready) {
        // Only running out of memory gets here; nothing sensible can go on without a store.
        Log::Error("storage: cannot make an in-memory store: {}", reason);
        std::abort();
    }
    return store;
}

KeyValueStore::~KeyValueStore() = default;

KeyValueStore::ConnectOutcome KeyValueStore::Connect(const std::string& target, Journal journal, std::string& reason)
{
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(target.c_str(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    database.reset(handle);  // SQLite hands out a handle even when opening fails
    if (opened != SQLITE_OK) {
        reason = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(opened);
        return ConnectOutcome::Unavailable;
    }
    sqlite3_busy_timeout(handle, kBusyTimeoutMilliseconds);
    // SQLite falls back to reading a file it may not write; a game on such a store would play
    // on and keep nothing, so that is no store.
    if (sqlite3_db_readonly(handle, "main") == 1) {
        reason = "the file is read-only; the game must be able to write it";
        return ConnectOutcome::Unavailable;
    }

    auto fail = [&](int code) {
        reason = sqlite3_errmsg(handle);
        return IsDamage(code) ? ConnectOutcome::FileDamaged : ConnectOutcome::Unavailable;
    };
    auto prepare = [&](const char* sql, Statement& statement) {
        sqlite3_stmt* raw = nullptr;
        const int code = sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        statement.reset(raw);
        return code;
    };

    // The quick check reads every page once: cheap for a store of settings, and it finds a
    // damaged file now rather than at some later read in the middle of a level.
    Statement check;
    if (int code = prepare("PRAGMA quick_check", check); code != SQLITE_OK)
        return fail(code);
    int code = sqlite3_step(check.get());
    if (code != SQLITE_ROW)
        return fail(code);
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (!verdict || std::string_view(verdict) != "ok") {
        reason = std::string("integrity check: ") + (verdict ? verdict : "no answer");
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        return ConnectOutcome::FileDamaged;
    }
    check.reset();

    // Checked before anything is written, so a file of another program that is moved aside
    // stays as it was.
    Statement columns;
    if (code = prepare("SELECT name FROM pragma_table_info('entries') ORDER BY cid", columns); code != SQLITE_OK)
        return fail(code);
    std::size_t found = 0;
    while ((code = sqlite3_step(columns.get())) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0));
        if (found >= kColumns.size() || !name || kColumns[found] != name)
            found = kColumns.size() + 1;
        else
            ++found;
    }
    if (code != SQLITE_DONE)
        return fail(code);
    // No table yet is a new store; a table of another shape is not ours.
    if (found != 0 && found != kColumns.size()) {
        reason = "its table 'entries' is not a key-value table";
        return ConnectOutcome::FileDamaged;
    }
    columns.reset();

    if (journal == Journal::WriteAhead) {
        Statement mode;
        if (code = prepare("PRAGMA journal_mode = WAL", mode); code != SQLITE_OK)
            return fail(code);
        if (code = sqlite3_step(mode.get()); code != SQLITE_ROW)
            return fail(code);
        const auto* chosen = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
        // Without shared memory (some network file systems) SQLite keeps its rollback journal,
        // which with synchronous=NORMAL is as safe against a killed process, only slower.
        if (!chosen || std::string_view(chosen) != "wal")
            Log::Warning("storage: {} runs without a write-ahead log (journal mode {})", target,
                chosen ? chosen : "unknown");
    }
    if (code = sqlite3_exec(handle, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr); code != SQLITE_OK)
        return fail(code);

    if (code = sqlite3_exec(handle, kSchema, nullptr, nullptr, nullptr); code != SQLITE_OK)
        return fail(code);

    for (auto [sql, statement] : {std::pair {kSelect, &selectStatement}, std::pair {kUpsert, &upsertStatement},
             std::pair {kDelete, &deleteStatement}, std::pair {kDeleteAll, &deleteAllStatement}}) {
        if (code = prepare(sql, *statement); code != SQLITE_OK)
            return fail(code);
    }
    return ConnectOutcome::Ready;
}

void KeyValueStore::Disconnect()
{
    selectStatement.reset();
    upsertStatement.reset();
    deleteStatement.reset();
    deleteAllStatement.reset();
    database.reset();
}

bool KeyValueStore::Find(std::string_view key, ValueType expected) const
{
    sqlite3_stmt* statement = selectStatement.get();
    BindText(statement, 1, key);
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE)
        return false;
    if (code != SQLITE_ROW) {
        Log::Error("storage: cannot read key \"{}\" from {}: {}", key, file.string(), sqlite3_errmsg(database.get()));
        return false;
    }
    const int tag = sqlite3_column_int(statement, 0);
    const int held = sqlite3_column_type(statement, 1);
    if (tag != static_cast<int>(expected)) {
        Log::Warning("storage: key \"{}\" holds {}, read as {}; using the default", key, TypeName(tag),
            TypeName(static_cast<int>(expected)));
        return false;
    }
    if (held != tag) {
        Log::Warning("storage: key \"{}\" in {} is damaged (tagged {} but holds {}); using the default", key,
            file.string(), TypeName(tag), TypeName(held));
        return false;
    }
    return true;
}

int KeyValueStore::GetInt(std::string_view key, int defaultValue) const
{
    ResetOnExit reset(selectStatement.get());
    if (!Find(key, ValueType::Int))
        return defaultValue;
    const sqlite3_int64 value = sqlite3_column_int64(selectStatement.get(), 1);
    if (value < INT_MIN || value > INT_MAX) {
        Log::Warning("storage: key \"{}\" holds {}, out of the int range; using the default", key, value);
        return defaultValue;
    }
    return static_cast<int>(value);
}

int KeyValueStore::GetInt(std::string_view key, IntRange range, int defaultValue) const
{
    if (!HasKey(key))
        return defaultValue;
    const int stored = GetInt(key, defaultValue);
    const int value = std::clamp(stored, range.low, range.high);
    if (value != stored)
        Log::Warning("storage: key \"{}\" holds {}, outside {}..{}; {} is used", key, stored, range.low, range.high, value);
    return value;
}

int KeyValueStore::AddInt(std::string_view key, int delta, IntRange range)
{
    const long long sum = static_cast<long long>(GetInt(key, range)) + delta;
    const int value = static_cast<int>(std::clamp<long long>(sum, range.low, range.high));
    SetInt(key, value);
    return value;
}

float KeyValueStore::GetFloat(std::string_view key, float defaultValue) const
{
    ResetOnExit reset(selectStatement.get());
    if (!Find(key, ValueType::Float))
        return defaultValue;
    return static_cast<float>(sqlite3_column_double(selectStatement.get(), 1));
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view defaultValue) const
{
    ResetOnExit reset(selectStatement.get());
    if (!Find(key, ValueType::Text))
        return std::string(defaultValue);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(selectStatement.get(), 1));
    const int size = sqlite3_column_bytes(selectStatement.get(), 1);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

bool KeyValueStore::HasKey(std::string_view key) const
{
    sqlite3_stmt* statement = selectStatement.get();
    ResetOnExit reset(statement);
    BindText(statement, 1, key);
    const int code = sqlite3_step(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        Log::Error("storage: cannot look up key \"{}\" in {}: {}", key, file.string(), sqlite3_errmsg(database.get()));
    return code == SQLITE_ROW;
}

sqlite3_stmt* KeyValueStore::BeginWrite(std::string_view key, ValueType type)
{
    sqlite3_stmt* statement = upsertStatement.get();
    BindText(statement, 1, key);
    sqlite3_bind_int(statement, 2, static_cast<int>(type));
    return statement;
}

void KeyValueStore::FinishWrite(std::string_view key)
{
    sqlite3_stmt* statement = upsertStatement.get();
    ResetOnExit reset(statement);
    if (sqlite3_step(statement) != SQLITE_DONE)
        Log::Error("storage: cannot write key \"{}\" to {}: {}", key, file.string(), sqlite3_errmsg(database.get()));
    else
        Written();
}

void KeyValueStore::SetInt(std::string_view key, int value)
{
    sqlite3_bind_int(BeginWrite(key, ValueType::Int), 3, value);
    FinishWrite(key);
}

void KeyValueStore::SetFloat(std::string_view key, float value)
{
    // SQLite would store NaN as NULL, which no read could give back; keep the old value.
    if (std::isnan(value)) {
        Log::Warning("storage: not writing NaN to key \"{}\"; it keeps its value", key);
        return;
    }
    sqlite3_bind_double(BeginWrite(key, ValueType::Float), 3, value);
    FinishWrite(key);
}

void KeyValueStore::SetString(std::string_view key, std::string_view value)
{
    BindText(BeginWrite(key, ValueType::Text), 3, value);
    FinishWrite(key);
}

void KeyValueStore::DeleteKey(std::string_view key)
{
    sqlite3_stmt* statement = deleteStatement.get();
    ResetOnExit reset(statement);
    BindText(statement, 1, key);
    if (sqlite3_step(statement) != SQLITE_DONE)
        Log::Error("storage: cannot delete key \"{}\" in {}: {}", key, file.string(), sqlite3_errmsg(database.get()));
    else
        Written();
}

void KeyValueStore::DeleteAll()
{
    sqlite3_stmt* statement = deleteAllStatement.get();
    ResetOnExit reset(statement);
    if (sqlite3_step(statement) != SQLITE_DONE)
        Log::Error("storage: cannot delete the keys in {}: {}", file.string(), sqlite3_errmsg(database.get()));
    else
        Written();
}

namespace {
std::function<void()>& WriteHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void KeyValueStore::SetWriteHook(std::function<void()> hook) { WriteHook() = std::move(hook); }

void KeyValueStore::Written() const
{
    if (file != ":memory:" && WriteHook())
        WriteHook()();
}
