#pragma once

#include "server/server_database.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

/// The two stores the server can keep its state in; the storage tests run against each.
enum class Backend { Sqlite, Postgres };

std::string BackendName(const testing::TestParamInfo<Backend>& info);

/// A fresh, empty store of one backend for one test, which any number of "servers" (each its own
/// ServerDatabase with its own connections) can open at once: an SQLite file in a temporary
/// folder, or a schema of its own in the PostgreSQL server this test binary shares (started by
/// the suite's fixture, or by the first test when the binary runs on its own).
class StoreUnderTest {
public:
    explicit StoreUnderTest(Backend backend);
    ~StoreUnderTest();
    StoreUnderTest(const StoreUnderTest&) = delete;
    StoreUnderTest& operator=(const StoreUnderTest&) = delete;

    /// Why this backend cannot run here (PostgreSQL not installed); empty when it can.
    [[nodiscard]] const std::string& Unavailable() const { return unavailable; }
    /// A folder of the test's own, removed with the store.
    [[nodiscard]] const std::filesystem::path& Folder() const { return folder.Path(); }
    /// What `--db` would be given to reach this store.
    [[nodiscard]] const std::filesystem::path& Target() const { return target; }
    /// The name a PostgreSQL store's connections give the database (application_name).
    [[nodiscard]] std::string ConnectionName() const;
    /// One more server's connection to the store.
    [[nodiscard]] std::unique_ptr<ServerDatabase> Open(int connections = 8) const;

private:
    TempDir folder;
    std::filesystem::path target;
    std::string schema;
    std::string unavailable;
};

/// Skips the test, saying why, when its backend cannot run here.
#define SKIP_UNLESS_AVAILABLE(store)                                                                                   \
    do {                                                                                                               \
        if (!(store).Unavailable().empty())                                                                            \
            GTEST_SKIP() << (store).Unavailable();                                                                     \
    } while (false)
