#include "server/server_database.h"

#include "tests/storage/store_under_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {

using Rows = std::vector<ServerDatabase::Row>;

class ServerDatabaseTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        SKIP_UNLESS_AVAILABLE(store);
        database = store.Open();
        ASSERT_NE(database, nullptr);
    }

    Rows Must(Result<Rows> rows)
    {
        EXPECT_TRUE(rows.Ok()) << (rows.Ok() ? "" : rows.GetError().message);
        return rows.Ok() ? std::move(rows.Value()) : Rows {};
    }

    StoreUnderTest store {GetParam()};
    std::unique_ptr<ServerDatabase> database;
};

TEST_P(ServerDatabaseTest, ValuesComeBackAsTheyWereBound)
{
    static constexpr ServerDatabase::Migration kSteps[] = {{1, "CREATE TABLE cells ("
                                                               " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                                               " number INTEGER, real REAL, text TEXT, bytes BLOB)"}};
    ASSERT_TRUE(database->Migrate("cells", kSteps).Ok());
    const std::string hostile = "x'); DROP TABLE cells; -- ?1 $1 \"q\" 歌";
    const std::string bytes("\0\x01\xff\x80zero\0", 9);
    struct Case {
        ServerDatabase::Value number, real, text, bytes;
    };
    const Case cases[] = {
        {std::int64_t {std::numeric_limits<std::int64_t>::max()}, 0.1, hostile, bytes},
        {std::int64_t {std::numeric_limits<std::int64_t>::min()}, -2.5e300, std::string(), std::string()},
        {std::monostate {}, std::monostate {}, std::monostate {}, std::monostate {}},
    };
    for (const Case& c : cases)
        Must(database->Query(
            "INSERT INTO cells (number, real, text, bytes) VALUES (?1, ?2, ?3, ?4)", {c.number, c.real, c.text, c.bytes}));
    const Rows rows = Must(database->Query("SELECT id, number, real, text, bytes FROM cells ORDER BY id"));
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][0], ServerDatabase::Value {std::int64_t(i + 1)}) << "ids are handed out from 1 in order";
        EXPECT_EQ(rows[i][1], cases[i].number);
        EXPECT_EQ(rows[i][2], cases[i].real);
        EXPECT_EQ(rows[i][3], cases[i].text);
        EXPECT_EQ(rows[i][4], cases[i].bytes);
    }
    // A question mark inside quoted text is text, not a placeholder; sums of whole numbers stay whole.
    const Rows mixed = Must(database->Query("SELECT '?1', ?1, coalesce(sum(id), 0) FROM cells", {std::string("bound")}));
    ASSERT_EQ(mixed.size(), 1U);
    EXPECT_EQ(mixed[0][0], ServerDatabase::Value {std::string("?1")});
    EXPECT_EQ(mixed[0][1], ServerDatabase::Value {std::string("bound")});
    EXPECT_EQ(mixed[0][2], ServerDatabase::Value {std::int64_t {6}});
}

TEST_P(ServerDatabaseTest, BadSqlIsAnErrorNamingTheStatement)
{
    Result<Rows> rows = database->Query("SELECT * FROM missing");
    ASSERT_FALSE(rows.Ok());
    EXPECT_NE(rows.GetError().message.find("missing"), std::string::npos);
    EXPECT_FALSE(database->ExecuteScript("NOT SQL").Ok());
    // The store goes on working after an error.
    EXPECT_EQ(ServerDatabase::FirstInteger(Must(database->Query("SELECT 1 + ?1", {std::int64_t {1}}))), 2);
}

TEST_P(ServerDatabaseTest, TransactionsCommitWholeOrNotAtAll)
{
    ASSERT_TRUE(database->ExecuteScript("CREATE TABLE notes (text TEXT NOT NULL)").Ok());
    const auto insert = [](ServerDatabase::Transaction& transaction, const char* text) {
        return transaction.Query("INSERT INTO notes (text) VALUES (?1)", {std::string(text)});
    };
    EXPECT_TRUE(database->Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        EXPECT_TRUE(insert(transaction, "kept 1").Ok());
        EXPECT_TRUE(insert(transaction, "kept 2").Ok());
        return {};
    }).Ok());
    const Result<void> refused = database->Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        EXPECT_TRUE(insert(transaction, "dropped by an error").Ok());
        return Error {"changed my mind"};
    });
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.GetError().message, "changed my mind");
    EXPECT_FALSE(database->Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        EXPECT_TRUE(insert(transaction, "dropped by a failed statement").Ok());
        Result<Rows> failed = transaction.Query("SELECT * FROM missing");
        return failed ? Result<void>() : Result<void>(failed.GetError());
    }).Ok());
    EXPECT_THROW(database->Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        EXPECT_TRUE(insert(transaction, "dropped by a throw").Ok());
        throw std::runtime_error("handler failed");
    }),
        std::runtime_error);
    const Rows rows = Must(database->Query("SELECT text FROM notes ORDER BY text"));
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0][0], ServerDatabase::Value {std::string("kept 1")});
    EXPECT_EQ(rows[1][0], ServerDatabase::Value {std::string("kept 2")});
}

TEST_P(ServerDatabaseTest, MigrationsRunOnceInOrderAndAFailedOneLeavesNoTrace)
{
    static constexpr ServerDatabase::Migration kFirst[] = {
        {2, "ALTER TABLE players ADD COLUMN level INTEGER NOT NULL DEFAULT 0"},
        {1, "CREATE TABLE players (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL)"},
    };
    ASSERT_TRUE(database->Migrate("players", kFirst).Ok());
    ASSERT_TRUE(database->Migrate("players", kFirst).Ok()) << "steps already applied are not applied again";
    EXPECT_EQ(database->SchemaVersion("players").Value(), 2);
    EXPECT_EQ(database->SchemaVersion("nobody").Value(), 0);
    Must(database->Query("INSERT INTO players (name, level) VALUES (?1, ?2)", {std::string("a"), std::int64_t {3}}));

    // A later step whose second statement fails: neither its first statement nor its version stays.
    static constexpr ServerDatabase::Migration kBroken[] = {
        {1, "CREATE TABLE players (id INTEGER)"},
        {3, "CREATE TABLE scores (player INTEGER NOT NULL); CREATE TABLE broken (x NOT A TYPE AT ALL,)"},
    };
    EXPECT_FALSE(database->Migrate("players", kBroken).Ok());
    EXPECT_EQ(database->SchemaVersion("players").Value(), 2);
    EXPECT_FALSE(database->Query("SELECT * FROM scores").Ok());
    EXPECT_EQ(ServerDatabase::FirstInteger(Must(database->Query("SELECT level FROM players"))), 3);
}

/// Several servers over the same store at once, each with its own connections.
TEST_P(ServerDatabaseTest, ServersSharingTheStoreMigrateOnceAndNeverLoseAnUpdate)
{
    constexpr int kServers = 3;
    constexpr int kThreadsPerServer = 3;
    constexpr int kIncrements = 40;
    static constexpr ServerDatabase::Migration kSteps[] = {
        {1, "CREATE TABLE counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
            "INSERT INTO counters (name, value) VALUES ('shared', 0)"},
    };
    std::vector<std::unique_ptr<ServerDatabase>> servers;
    for (int i = 0; i < kServers; ++i) {
        servers.push_back(store.Open(kThreadsPerServer));
        ASSERT_NE(servers.back(), nullptr);
    }
    std::atomic<int> failures {0};
    {
        std::vector<std::jthread> starting;
        for (auto& server : servers)
            starting.emplace_back([&server, &failures] { failures += server->Migrate("counters", kSteps).Ok() ? 0 : 1; });
    }
    ASSERT_EQ(failures.load(), 0);
    EXPECT_EQ(ServerDatabase::FirstInteger(Must(database->Query("SELECT count(*) FROM counters"))), 1)
        << "the first step ran once";

    // A read, then a write of what was read: two interleaved would lose one increment.
    const auto increment = [](ServerDatabase::Transaction& transaction) -> Result<void> {
        auto read = transaction.Query("SELECT value FROM counters WHERE name = 'shared'");
        if (!read)
            return read.GetError();
        const std::int64_t value = ServerDatabase::FirstInteger(*read).value_or(-1);
        if (auto written = transaction.Query("UPDATE counters SET value = ?1 WHERE name = 'shared'", {value + 1}); !written)
            return written.GetError();
        return {};
    };
    {
        std::vector<std::jthread> workers;
        for (auto& server : servers) {
            for (int t = 0; t < kThreadsPerServer; ++t) {
                workers.emplace_back([&server, &failures, &increment] {
                    for (int i = 0; i < kIncrements; ++i)
                        failures += server->Immediate(increment).Ok() ? 0 : 1;
                });
            }
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ServerDatabase::FirstInteger(Must(database->Query("SELECT value FROM counters"))),
        kServers * kThreadsPerServer * kIncrements);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerDatabaseTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

TEST(ServerDatabase, SqliteStateSurvivesAReopen)
{
    StoreUnderTest store(Backend::Sqlite);
    {
        std::unique_ptr<ServerDatabase> database = store.Open();
        ASSERT_TRUE(database->ExecuteScript("CREATE TABLE players (name TEXT)").Ok());
        ASSERT_TRUE(database->Query("INSERT INTO players (name) VALUES (?1)", {std::string("kept")}).Ok());
    }
    Result<Rows> rows = store.Open()->Query("SELECT name FROM players");
    ASSERT_TRUE(rows.Ok());
    ASSERT_EQ(rows->size(), 1U);
    EXPECT_EQ((*rows)[0][0], ServerDatabase::Value {std::string("kept")});
}

TEST(ServerDatabase, PostgresConnectionsTheDatabaseEndedAreMadeAgainBeforeTheNextStatement)
{
    StoreUnderTest store(Backend::Postgres);
    SKIP_UNLESS_AVAILABLE(store);
    // Every connection of the pool is opened and left idle.
    constexpr int kConnections = 3;
    std::unique_ptr<ServerDatabase> server = store.Open(kConnections);
    ASSERT_NE(server, nullptr);
    {
        std::vector<std::jthread> busy;
        for (int i = 0; i < kConnections; ++i)
            busy.emplace_back([&server] { EXPECT_TRUE(server->Query("SELECT pg_sleep(0.2)").Ok()); });
    }
    std::unique_ptr<ServerDatabase> admin = store.Open(1);
    Result<Rows> ended = admin->Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = ?1 AND"
                                      " CASE WHEN pid = pg_backend_pid() THEN false ELSE pg_terminate_backend(pid, 10000) END",
        {store.ConnectionName()});
    ASSERT_TRUE(ended.Ok()) << ended.GetError().message;
    ASSERT_EQ(ServerDatabase::FirstInteger(*ended), kConnections);
    for (int i = 0; i < 2 * kConnections; ++i) {
        Result<Rows> rows = server->Query("SELECT ?1", {std::int64_t {i}});
        ASSERT_TRUE(rows.Ok()) << "statement " << i << ": " << rows.GetError().message;
        EXPECT_EQ(ServerDatabase::FirstInteger(*rows), i);
    }
}

TEST(ServerDatabase, PasswordsNeverReachALogLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://quiz:s3cr:et@db.local:5432/quiz", "postgresql://quiz:***@db.local:5432/quiz"},
        {"postgres://quiz:pw@127.0.0.1/quiz?sslmode=disable&password=pw2", "postgres://quiz:***@127.0.0.1/quiz?sslmode=disable&password=***"},
        {"postgresql://quiz@127.0.0.1:5432/quiz", "postgresql://quiz@127.0.0.1:5432/quiz"},
        {"postgresql://127.0.0.1/quiz?password=pw", "postgresql://127.0.0.1/quiz?password=***"},
        {"/var/lib/quiz/server.db", "/var/lib/quiz/server.db"},
    };
    for (const auto& [target, shown] : cases)
        EXPECT_EQ(ServerDatabase::Redacted(target), shown) << target;
}

TEST(ServerDatabase, AnUnreachableDatabaseIsAnErrorWithoutItsPassword)
{
    // Port 1 on loopback: nothing listens there.
    Result<std::unique_ptr<ServerDatabase>> database
        = ServerDatabase::Open("postgresql://quiz:hunter2@127.0.0.1:1/quiz?connect_timeout=5");
    ASSERT_FALSE(database.Ok());
    EXPECT_EQ(database.GetError().message.find("hunter2"), std::string::npos) << database.GetError().message;
    EXPECT_NE(database.GetError().message.find("127.0.0.1"), std::string::npos) << database.GetError().message;
}

} // namespace
