#include "engine/storage/key_value_store.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRounds = 50;
// Far more than a round gets through before it is killed; reaching it fails the round.
constexpr int kWritesPerChild = 1'000'000;

std::string KeyOf(int round, int index) { return "r" + std::to_string(round) + "-" + std::to_string(index); }
int ValueOf(int round, int index) { return round * 1'000'003 + index * 7 + 1; }

/// The child: writes keys one after another and, after each SetInt has returned, tells the
/// parent the index it finished. Never returns.
[[noreturn]] void WriteUntilKilled(const std::filesystem::path& file, int round, int reportPipe)
{
    Result<std::unique_ptr<KeyValueStore>> opened = KeyValueStore::Open(file);
    if (!opened)
        _exit(2);
    KeyValueStore& store = **opened;
    for (int index = 0; index < kWritesPerChild; ++index) {
        store.SetInt(KeyOf(round, index), ValueOf(round, index));
        store.SetString("last", std::to_string(index));
        if (write(reportPipe, &index, sizeof index) != sizeof index)
            _exit(3);
    }
    _exit(0);
}

/// Reads reports until one at least `target` arrives or the pipe closes; the last index read.
int ReadReports(int pipe, int target, int last)
{
    int index = 0;
    while (last < target && read(pipe, &index, sizeof index) == sizeof index)
        last = index;
    return last;
}

std::string IntegrityCheck(const std::filesystem::path& file)
{
    sqlite3* database = nullptr;
    std::string verdict = "cannot open";
    if (sqlite3_open(file.string().c_str(), &database) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return verdict;
}

} // namespace

// Every write the child was told had finished must be in the file after a SIGKILL at any
// moment: during open, between writes or inside one.
TEST(KeyValueStoreCrash, EveryFinishedWriteSurvivesSigkill)
{
    TempDir dir;
    const std::filesystem::path file = dir / "store.db";
    Random random(20240611);

    for (int round = 0; round < kRounds; ++round) {
        // Kill at once sometimes (inside Open), mostly somewhere in the first few hundred writes.
        const int target = random.Chance(0.1) ? -1 : random.Range(0, 400);
        SCOPED_TRACE(testing::Message() << "round " << round << ", killed after report " << target);

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            WriteUntilKilled(file, round, fds[1]);
        }
        close(fds[1]);

        int last = ReadReports(fds[0], target, -1);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Reports already in the pipe were finished writes too.
        last = ReadReports(fds[0], INT_MAX, last);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended on its own with status " << status;

        EXPECT_EQ(IntegrityCheck(file), "ok");
        LogCapture log;
        auto opened = KeyValueStore::Open(file);
        ASSERT_TRUE(opened.Ok()) << opened.GetError().message;
        KeyValueStore& store = **opened;
        EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0u);
        int missing = 0;
        for (int index = 0; index <= last; ++index)
            missing += store.GetInt(KeyOf(round, index), -1) != ValueOf(round, index);
        EXPECT_EQ(missing, 0) << "of " << last + 1 << " finished writes";
        if (last >= 0) {
            const int lastWritten = std::stoi(store.GetString("last", "-1"));
            EXPECT_TRUE(lastWritten == last || lastWritten == last + 1) << lastWritten;
        }
        EXPECT_FALSE(store.HasKey(KeyOf(round, last + 2))) << "nothing beyond the write in progress";
        ASSERT_FALSE(std::filesystem::exists(dir / "store.db.corrupt-1"));
    }
}
