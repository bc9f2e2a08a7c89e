/*
 * Exercises the SQLite form of ServerDatabase on a real file in a temporary folder: snapshots of
 * overlapping reads and writes, reuse of prepared statements, grouping of waiting write
 * transactions into one commit, and survival of committed rows when the process is killed. The
 * fixture opens the file with one writer and several readers, and the tests judge by query results
 * and by the counters from Count(). GroupBehind makes grouping repeatable by parking the writer
 * until a known number of transactions wait. The last test forks, so its parent closes the
 * database first and reopens it after the child is dead.
 */
#include "server/server_database.h"

#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <set>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

namespace {

using Rows = std::vector<ServerDatabase::Row>;
using Work = std::function<Result<void>(ServerDatabase::Transaction&)>;

// Gives -1 for a failed query, an empty result or a first value that is no integer, so a caller
// comparing with a count or a counter value sees a mismatch instead of a crash.
std::int64_t Integer(const Result<Rows>& rows)
{
    EXPECT_TRUE(rows.Ok()) << (rows.Ok() ? "" : rows.GetError().message);
    return rows.Ok() ? ServerDatabase::FirstInteger(*rows).value_or(-1) : -1;
}

// Binds value to ?1 and drops the rows, keeping just success or the error, which is the shape a
// transaction's work has to return.
Result<void> Insert(ServerDatabase::Transaction& transaction, std::string_view sql, std::int64_t value)
{
    Result<Rows> done = transaction.Query(sql, {value});
    return done ? Result<void>() : Result<void>(done.GetError());
}

/// An SQLite file with one writer and `connections - 1` readers.
class SqliteStoreTest : public testing::Test {
protected:
    std::unique_ptr<ServerDatabase> Open(int connections = 4) const
    {
        Result<std::unique_ptr<ServerDatabase>> opened = OpenSqliteDatabase(file, false, connections);
        EXPECT_TRUE(opened.Ok()) << (opened.Ok() ? "" : opened.GetError().message);
        return opened.Ok() ? std::move(opened.Value()) : nullptr;
    }

    /// Runs `first` as the only transaction of a commit, holding the writer inside its work
    /// until the others are all queued behind it, so that they are committed as one group.
    /// The outcome of each of the others, in order.
    std::vector<Result<void>> GroupBehind(ServerDatabase& database, const Work& first, const std::vector<Work>& others)
    {
        // Set from inside the leader's work, so once it is true the writer is taken and
        // transactions started afterwards have to queue.
        std::atomic<bool> holding {false};
        std::thread leader([&] {
            EXPECT_TRUE(database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
                holding = true;
                EXPECT_TRUE(PollUntil([&] {
                    // With three others the leader stays in its work until the counter reads 3.
                    // Its own transaction is already running and is not expected in that number.
                    return database.Count().waitingTransactions == static_cast<std::int64_t>(others.size());
                }));
                return first(transaction);
            }).Ok());
        });
        EXPECT_TRUE(PollUntil([&] { return holding.load(); }));
        // Sized before the threads start, so each thread writes its own element and the vector
        // never reallocates under them. The index gives the place in others, not the order in
        // which the threads reached the queue.
        std::vector<Result<void>> outcomes(others.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < others.size(); ++i)
            threads.emplace_back([&, i] { outcomes[i] = database.Immediate(others[i]); });
        leader.join();
        for (std::thread& thread : threads)
            thread.join();
        return outcomes;
    }

    // Must stay above file: members are initialised in declaration order, and file is built from
    // this folder.
    TempDir folder;
    std::filesystem::path file = folder / "state.db";
};

TEST_F(SqliteStoreTest, ReadsAndWritesNeverWaitForEachOther)
{
    auto database = Open();
    ASSERT_TRUE(database->ExecuteScript("CREATE TABLE counter (value INTEGER NOT NULL); INSERT INTO counter VALUES (1)").Ok());
    const std::string read = "SELECT value FROM counter";
    const std::string bump = "UPDATE counter SET value = value + 1";

    // A read transaction left open: a write commits meanwhile (on one thread, so a write that
    // waited for the read would never finish), the read keeps its snapshot, a new read sees it.
    EXPECT_TRUE(database->Read([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        // A plain SQLite BEGIN fixes its snapshot at the first read rather than at the BEGIN, so
        // this query has to come before the write below.
        EXPECT_EQ(Integer(transaction.Query(read)), 1);
        EXPECT_TRUE(database->Query(bump).Ok());
        EXPECT_EQ(Integer(transaction.Query(read)), 1) << "one snapshot for the whole read";
        EXPECT_EQ(Integer(database->Query(read)), 2);
        return {};
    }).Ok());

    // A write transaction left open: a read goes on with what was committed before it.
    EXPECT_TRUE(database->Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        EXPECT_TRUE(transaction.Query(bump).Ok());
        EXPECT_EQ(Integer(transaction.Query(read)), 3);
        // The open transaction already sees its own 3, while a query outside it still gets the
        // committed 2. The 3 becomes visible to others after the commit, as checked below.
        EXPECT_EQ(Integer(database->Query(read)), 2);
        return {};
    }).Ok());
    EXPECT_EQ(Integer(database->Query(read)), 3);

    // The work hands the refused UPDATE's error back, so the refusal shows in the result of Read
    // itself. The counter is then read again to prove that it stayed at 3.
    const Result<void> written = database->Read([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<Rows> changed = transaction.Query(bump);
        return changed ? Result<void>() : Result<void>(changed.GetError());
    });
    EXPECT_FALSE(written.Ok()) << "a read transaction changes nothing";
    EXPECT_EQ(Integer(database->Query(read)), 3);
}

TEST_F(SqliteStoreTest, AStatementIsPreparedOncePerConnection)
{
    // With a second reader, a query in the loop could land on a connection that had not yet parsed
    // the text, and the counter would rise for a harmless reason.
    auto database = Open(2); // one writer, one reader: each text is parsed at most twice
    ASSERT_TRUE(database->ExecuteScript("CREATE TABLE notes (value INTEGER)").Ok());
    const auto insert = [&](std::int64_t value) {
        return database->Immediate([&](ServerDatabase::Transaction& transaction) {
            return Insert(transaction, "INSERT INTO notes (value) VALUES (?1)", value);
        });
    };
    ASSERT_TRUE(insert(0).Ok());
    EXPECT_EQ(Integer(database->Query("SELECT count(*) FROM notes WHERE value >= ?1", {std::int64_t {0}})), 1);
    // Taken after both texts have run once on their connections, so the loop below must add
    // nothing to it.
    const std::int64_t prepared = database->Count().statementsPrepared;
    for (std::int64_t value = 1; value <= 50; ++value) {
        ASSERT_TRUE(insert(value).Ok());
        // The row 0 inserted before the loop counts too, so after value 1 there are 2 rows and
        // after value 50 there are 51.
        EXPECT_EQ(Integer(database->Query("SELECT count(*) FROM notes WHERE value >= ?1", {std::int64_t {0}})), value + 1);
    }
    EXPECT_EQ(database->Count().statementsPrepared, prepared);

    // A kept statement binds afresh each time and follows the schema as it changes.
    Result<Rows> bound = database->Query("SELECT ?1", {std::int64_t {5}});
    // The same text as above, now without a parameter. SQLite keeps bindings when a statement is
    // reset, so a reused statement must have them cleared or the 5 would come back here.
    Result<Rows> unbound = database->Query("SELECT ?1");
    ASSERT_TRUE(bound.Ok() && unbound.Ok());
    EXPECT_EQ(bound->front().front(), ServerDatabase::Value {std::int64_t {5}});
    EXPECT_EQ(unbound->front().front(), ServerDatabase::Value {});
    // The text is identical before and after the ALTER TABLE, so a column count remembered with
    // the kept statement would still say 1 where 2 is expected.
    ASSERT_EQ(database->Query("SELECT * FROM notes LIMIT 1")->front().size(), 1U);
    ASSERT_TRUE(database->ExecuteScript("ALTER TABLE notes ADD COLUMN note TEXT").Ok());
    EXPECT_EQ(database->Query("SELECT * FROM notes LIMIT 1")->front().size(), 2U);
}

TEST_F(SqliteStoreTest, WaitingTransactionsCommitTogetherAndFailTogether)
{
    auto database = Open();
    ASSERT_TRUE(database->ExecuteScript("PRAGMA foreign_keys = ON;"
                                        "CREATE TABLE parents (id INTEGER PRIMARY KEY);"
                                        "CREATE TABLE children (id INTEGER PRIMARY KEY, parent INTEGER NOT NULL"
                                        " REFERENCES parents (id) DEFERRABLE INITIALLY DEFERRED)")
                    .Ok());
    const auto parent = [](std::int64_t id) -> Work {
        return [id](ServerDatabase::Transaction& transaction) {
            return Insert(transaction, "INSERT INTO parents (id) VALUES (?1)", id);
        };
    };
    const auto ids = [&] {
        std::set<std::int64_t> found;
        const Result<Rows> rows = database->Query("SELECT id FROM parents");
        for (const ServerDatabase::Row& row : rows.Value())
            found.insert(std::get<std::int64_t>(row.front()));
        return found;
    };

    // Three that wait together commit with one commit; the one whose work fails leaves no
    // trace and does not take the others with it.
    ServerDatabase::Counters before = database->Count();
    std::vector<Result<void>> outcomes = GroupBehind(*database, parent(1),
        {parent(2),
            [&](ServerDatabase::Transaction& transaction) -> Result<void> {
                // The insert succeeds before the work reports an error, so id 3 stays out only if
                // this work alone is undone within the group.
                EXPECT_TRUE(parent(3)(transaction).Ok());
                return Error {"refused"};
            },
            parent(4)});
    EXPECT_TRUE(outcomes[0].Ok());
    EXPECT_FALSE(outcomes[1].Ok());
    EXPECT_TRUE(outcomes[2].Ok());
    EXPECT_EQ(ids(), (std::set<std::int64_t> {1, 2, 4}));
    ServerDatabase::Counters after = database->Count();
    // One commit for the leader's transaction and one for the group behind it. The transactions
    // counted below are those of ids 1, 2 and 4; the refused one is not among them.
    EXPECT_EQ(after.commits - before.commits, 2);
    EXPECT_EQ(after.transactionsCommitted - before.transactionsCommitted, 3);

    // The commit itself refused (a child without a parent is only found then): every
    // transaction of the group fails, the sound ones too, and none of them is kept.
    outcomes = GroupBehind(*database, parent(5),
        {parent(6),
            [](ServerDatabase::Transaction& transaction) {
                // No parent 99 exists, yet this insert reports success because the key is
                // deferred, so the fault surfaces when the group commits.
                return Insert(transaction, "INSERT INTO children (parent) VALUES (?1)", 99);
            },
            parent(7)});
    for (const Result<void>& outcome : outcomes)
        EXPECT_FALSE(outcome.Ok());
    // Id 5 stays because the leader had its own commit before the group's. Ids 6 and 7 shared the
    // refused commit and are gone.
    EXPECT_EQ(ids(), (std::set<std::int64_t> {1, 2, 4, 5}));
    EXPECT_EQ(Integer(database->Query("SELECT count(*) FROM children")), 0);

    // The writer is sound after it.
    EXPECT_TRUE(database->Immediate(parent(8)).Ok());
    // SQLite leaves a transaction open when its COMMIT fails on a deferred key, so id 8 gets in
    // only if the writer rolled that transaction back.
    EXPECT_EQ(ids().count(8), 1U);
}

TEST_F(SqliteStoreTest, EveryAcknowledgedWriteSurvivesAKill)
{
    {
        // Closed again at the end of this block, before the fork: an SQLite connection must not be
        // carried into a child process.
        auto database = Open();
        ASSERT_TRUE(database->ExecuteScript("CREATE TABLE credits (id INTEGER PRIMARY KEY)").Ok());
    }
    int acknowledgements[2];
    ASSERT_EQ(pipe(acknowledgements), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writers that say which of their writes were committed, until they are killed.
        close(acknowledgements[0]);
        Result<std::unique_ptr<ServerDatabase>> database = OpenSqliteDatabase(file, false, 4);
        // _exit skips the exit handlers and buffered output inherited from the test process. The
        // distinct codes show up in the status the parent prints.
        if (!database)
            _exit(2);
        std::vector<std::thread> writers;
        for (std::int64_t writer = 0; writer < 4; ++writer) {
            writers.emplace_back([&, writer] {
                for (std::int64_t n = 0;; ++n) {
                    // Gives each writer its own range, so ids never collide: writer 2 at n = 5
                    // inserts 2000000005.
                    const std::int64_t id = writer * 1'000'000'000 + n;
                    if (!(*database)->Immediate([id](ServerDatabase::Transaction& transaction) {
                            return Insert(transaction, "INSERT INTO credits (id) VALUES (?1)", id);
                        }))
                        _exit(3);
                    // Sent only after Immediate has reported success. Eight bytes are far below
                    // the size up to which a pipe write is atomic, so ids from the four threads do
                    // not mix.
                    if (write(acknowledgements[1], &id, sizeof id) != sizeof id)
                        _exit(4);
                }
            });
        }
        for (std::thread& thread : writers)
            thread.join();
        _exit(0);
    }
    // While the parent held a write end, the reads below would never see end of file and would
    // block once the child was dead.
    close(acknowledgements[1]);
    std::set<std::int64_t> acknowledged;
    std::int64_t id = 0;
    // Also ends early when the child exits by itself; the status check and the count below then
    // fail the test.
    while (acknowledged.size() < 300 && read(acknowledgements[0], &id, sizeof id) == sizeof id)
        acknowledged.insert(id);
    // SIGKILL cannot be caught, so nothing in the child gets to close the database. Data already
    // handed to the kernel remains, so this tests the death of a process, not a power cut.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writers stopped on their own: " << status;
    // Collects ids still in the pipe at the kill; they were acknowledged as well and must be found
    // in the file.
    while (read(acknowledgements[0], &id, sizeof id) == sizeof id)
        acknowledged.insert(id);
    close(acknowledgements[0]);
    ASSERT_GE(acknowledged.size(), 300U);

    auto database = Open();
    std::set<std::int64_t> stored;
    const Result<Rows> rows = database->Query("SELECT id FROM credits");
    ASSERT_TRUE(rows.Ok());
    for (const ServerDatabase::Row& row : rows.Value())
        stored.insert(std::get<std::int64_t>(row.front()));
    // Checked in one direction only: a writer may die between its commit and its acknowledgement,
    // so the file can rightly hold ids that were never reported.
    for (const std::int64_t credit : acknowledged)
        EXPECT_TRUE(stored.contains(credit)) << credit << " was acknowledged but is gone";
}

} // namespace
