// KeyValueStore::SetInt against the least a durable SQLite upsert can cost: one prepared
// statement on the same schema, journal and sync settings, with nothing around it.

#include "engine/storage/key_value_store.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Enough distinct keys that the writes update a table of realistic size, few enough that
// they all stay in SQLite's page cache, as a game's settings do.
constexpr int kKeys = 1000;

/// A fresh folder removed with its contents at the end of the benchmark.
class BenchFolder {
public:
    BenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "songquiz-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::filesystem::path path;
};

const std::vector<std::string>& Keys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kKeys; ++i)
            made.push_back("bench_key_" + std::to_string(i));
        return made;
    }();
    return keys;
}

void StoreSetInt(benchmark::State& state)
{
    BenchFolder folder;
    auto opened = KeyValueStore::Open(folder.path / "store.db");
    if (!opened) {
        state.SkipWithError(opened.GetError().message.c_str());
        return;
    }
    KeyValueStore& store = **opened;
    const std::vector<std::string>& keys = Keys();
    int i = 0;
    for (auto _ : state) {
        store.SetInt(keys[static_cast<std::size_t>(i % kKeys)], i);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BareSqliteUpsert(benchmark::State& state)
{
    BenchFolder folder;
    sqlite3* database = nullptr;
    const std::string file = (folder.path / "bare.db").string();
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr)
        != SQLITE_OK) {
        state.SkipWithError("cannot open the bare database");
        sqlite3_close(database);
        return;
    }
    sqlite3_exec(database,
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
        "CREATE TABLE entries (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* upsert = nullptr;
    sqlite3_prepare_v3(database,
        "INSERT INTO entries (key, type, value) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value",
        -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);

    const std::vector<std::string>& keys = Keys();
    int i = 0;
    for (auto _ : state) {
        const std::string& key = keys[static_cast<std::size_t>(i % kKeys)];
        sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_int(upsert, 2, SQLITE_INTEGER);
        sqlite3_bind_int(upsert, 3, i);
        if (sqlite3_step(upsert) != SQLITE_DONE)
            state.SkipWithError(sqlite3_errmsg(database));
        sqlite3_reset(upsert);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    sqlite3_finalize(upsert);
    sqlite3_close(database);
}

} // namespace

BENCHMARK(StoreSetInt);
BENCHMARK(BareSqliteUpsert);
