#pragma once

#include "engine/core/result.h"

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

/// The game's persistent key-value store: ints, floats and texts under string keys in one
/// SQLite file. Every write is durable once the call returns, so a killed process loses
/// nothing it was told was written. An absent int reads 0 (or the given default); a value of
/// another type reads as the default, with a warning.
class KeyValueStore {
public:
    /// The values a stored int may take; a stored number outside is brought to the nearer end.
    struct IntRange {
        int low = INT_MIN;
        int high = INT_MAX;
    };

    /// Opens (or creates) the store file. A file that is not a store, or is damaged, is moved
    /// aside under a new name with an error in the log, and a fresh store starts.
    static Result<std::unique_ptr<KeyValueStore>> Open(const std::filesystem::path& file);
    /// A store that lives in memory only, for tests that need no file.
    static std::unique_ptr<KeyValueStore> InMemory();

    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    [[nodiscard]] int GetInt(std::string_view key, int defaultValue = 0) const;
    /// The int brought into range (with a warning naming the key when it was outside); the
    /// default, as it is, when absent.
    [[nodiscard]] int GetInt(std::string_view key, IntRange range, int defaultValue = 0) const;
    [[nodiscard]] float GetFloat(std::string_view key, float defaultValue = 0) const;
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    [[nodiscard]] bool HasKey(std::string_view key) const;

    void SetInt(std::string_view key, int value);
    /// Adds delta to the int read in range (absent: 0) and stores the sum, which stops at the
    /// ends of the range instead of wrapping; returns what was stored.
    int AddInt(std::string_view key, int delta, IntRange range);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);
    void DeleteAll();

    [[nodiscard]] const std::filesystem::path& File() const { return file; }

    /// Runs after every write that reached a store file, on the thread that wrote: a platform
    /// whose files last only once flushed to lasting storage (the browser's) flushes there.
    static void SetWriteHook(std::function<void()> hook);

private:
    struct SqliteCloser {
        void operator()(sqlite3* database) const;
        void operator()(sqlite3_stmt* statement) const;
    };
    using Database = std::unique_ptr<sqlite3, SqliteCloser>;
    using Statement = std::unique_ptr<sqlite3_stmt, SqliteCloser>;

    /// Each value is tagged with the kind it was written as; the tags are SQLite's own
    /// storage-class codes, so a value's class can be checked against its tag on read.
    enum class ValueType { Int = 1, Float = 2, Text = 3 };
    enum class Journal { WriteAhead, Memory };
    /// What stopped a store from opening: the file itself, or something around it (a
    /// missing folder, a lock, no permission) that moving the file aside would not fix.
    enum class ConnectOutcome { Ready, FileDamaged, Unavailable };

    KeyValueStore() = default;
    ConnectOutcome Connect(const std::string& target, Journal journal, std::string& reason);
    void Disconnect();

    /// Steps the lookup for key; true when a row of the expected type is ready to read.
    /// Absent keys are false silently, mismatched or damaged values with a warning.
    [[nodiscard]] bool Find(std::string_view key, ValueType expected) const;
    [[nodiscard]] sqlite3_stmt* BeginWrite(std::string_view key, ValueType type);
    void FinishWrite(std::string_view key);
    void Written() const;

    std::filesystem::path file;
    // Declared before the statements so it is closed after them.
    Database database;
    Statement selectStatement;
    Statement upsertStatement;
    Statement deleteStatement;
    Statement deleteAllStatement;
};
