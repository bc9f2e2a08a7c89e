#pragma once

#include "engine/core/result.h"

#include <filesystem>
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
    /// Opens (or creates) the store file. A file that is not a store, or is damaged, is moved
    /// aside under a new name with an error in the log, and a fresh store starts.
    static Result<std::unique_ptr<KeyValueStore>> Open(const std::filesystem::path& file);
    /// A store that lives in memory only, for tests that need no file.
    static std::unique_ptr<KeyValueStore> InMemory();

    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    [[nodiscard]] int GetInt(std::string_view key, int defaultValue = 0) const;
    [[nodiscard]] float GetFloat(std::string_view key, float defaultValue = 0) const;
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    [[nodiscard]] bool HasKey(std::string_view key) const;

    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);
    void DeleteAll();

    [[nodiscard]] const std::filesystem::path& File() const { return file; }

private:
    // implementation detail left to engine/storage
    KeyValueStore() = default;
    std::filesystem::path file;
};
