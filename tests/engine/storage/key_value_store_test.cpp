/*
 * Checks the SQLite-backed key-value store from outside: what it reads back, what it logs and what
 * it leaves on disk. Tests on a file work in a temporary folder and let one store go out of scope
 * before the next opens, so that later reads come from the file. Helpers plant damage behind the
 * store's back, with raw SQL on a second connection or by rewriting bytes. LogCapture is created
 * after the setup writes, so that only messages from the calls under test count.
 */
#include "engine/storage/key_value_store.h"

#include "engine/core/log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

/// Runs SQL on a store file through a connection of its own, as another program would.
void ExecRaw(const std::filesystem::path& file, const std::string& sql)
{
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &database), SQLITE_OK);
    // SQLite allocates the message only on an error. It stays null otherwise, and sqlite3_free
    // accepts null, so both outcomes share one path.
    char* message = nullptr;
    const int code = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(code, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(database);
}

std::string ReadBytes(const std::filesystem::path& file)
{
    // A file that cannot be opened reads as an empty string, so comparing it with non-empty bytes
    // fails instead of passing unnoticed.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    // Replaces any earlier content; the stream closes on return, so the bytes are in place before
    // a store opens the file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::unique_ptr<KeyValueStore> OpenStore(const std::filesystem::path& file)
{
    Result<std::unique_ptr<KeyValueStore>> opened = KeyValueStore::Open(file);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // null is returned. Callers must check the pointer before using the store.
    EXPECT_TRUE(opened.Ok()) << (opened.Ok() ? "" : opened.GetError().message);
    return opened.Ok() ? std::move(opened).Value() : nullptr;
}

} // namespace

TEST(KeyValueStore, ValuesOfEachTypeSurviveAReopen)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::vector<int> ints {0, -1, 1, INT_MIN, INT_MAX};
    // Values that a detour through decimal text or a flush to zero could change, along with signed
    // zero and both infinities.
    const std::vector<float> floats {0.1f, -0.0f, kInf, -kInf, std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::max(), 123456.789f};
    const std::vector<std::string> texts {"", "金币 +100", std::string("a\0b", 3), std::string(20000, 'x'),
        "2024-02-29 23:59:59", "'); DROP TABLE entries; --"};

    TempDir dir;
    // Run on the store that wrote the values and again after a reopen. The defaults differ from
    // the values stored, so a lost entry cannot pass for a kept one.
    auto check = [&](const KeyValueStore& store) {
        for (std::size_t i = 0; i < ints.size(); ++i)
            EXPECT_EQ(store.GetInt("int" + std::to_string(i), 42), ints[i]) << ints[i];
        // Bits are compared because == holds between -0.0f and 0.0f and would miss a lost sign.
        for (std::size_t i = 0; i < floats.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(store.GetFloat("float" + std::to_string(i), 42)),
                std::bit_cast<std::uint32_t>(floats[i])) << floats[i];
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(store.GetString("text" + std::to_string(i), "default"), texts[i]) << i;
    };
    {
        auto store = OpenStore(dir / "store.db");
        ASSERT_TRUE(store);
        for (std::size_t i = 0; i < ints.size(); ++i)
            store->SetInt("int" + std::to_string(i), ints[i]);
        for (std::size_t i = 0; i < floats.size(); ++i)
            store->SetFloat("float" + std::to_string(i), floats[i]);
        for (std::size_t i = 0; i < texts.size(); ++i)
            store->SetString("text" + std::to_string(i), texts[i]);
        store->SetInt("overwritten", 1);
        store->SetInt("overwritten", 2);
        check(*store);
    }
    // Started before the reopen, so a warning from opening the file counts as well as one from
    // reading it.
    LogCapture log;
    auto reopened = OpenStore(dir / "store.db");
    ASSERT_TRUE(reopened);
    check(*reopened);
    EXPECT_EQ(reopened->GetInt("overwritten"), 2);
    EXPECT_EQ(log.Count(LogLevel::Warning) + log.Count(LogLevel::Error), 0u);
}

TEST(KeyValueStore, AbsentKeysReadTheDefaultSilently)
{
    auto store = KeyValueStore::InMemory();
    LogCapture log;
    EXPECT_EQ(store->GetInt("num_lives"), 0) << "an absent int reads 0";
    EXPECT_EQ(store->GetInt("num_lives", 5), 5);
    EXPECT_EQ(store->GetFloat("volume"), 0.0f);
    EXPECT_EQ(store->GetFloat("volume", 0.75f), 0.75f);
    EXPECT_EQ(store->GetString("name"), "");
    EXPECT_EQ(store->GetString("name", "player"), "player");
    EXPECT_EQ(store->GetString(std::string_view {}), "") << "an empty key is a key like any other";
    // The reads above must not have stored their defaults.
    EXPECT_FALSE(store->HasKey("num_lives"));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(KeyValueStore, RangedReadsClampAndAddsStopAtTheEndsOfTheRange)
{
    struct Case {
        std::optional<int> stored;
        KeyValueStore::IntRange range;
        int read; // with default 7
        int delta;
        int added;
    };
    // Sums that leave the range stop at its ends: INT_MAX - 1 plus 2 gives INT_MAX and does not
    // wrap round to a negative number. In the last case the absent key reads the default 7
    // although the range ends at 5, yet adding 2 gives 2, so a sum starts from 0 and not from that
    // default.
    for (const Case& c : {Case {3, {0, 5}, 3, 1, 4}, Case {INT_MAX, {0, 5}, 5, 1, 5}, Case {-4, {0, 5}, 0, -1, 0},
             Case {INT_MAX, {0, INT_MAX}, INT_MAX, 1, INT_MAX}, Case {INT_MAX - 1, {0, INT_MAX}, INT_MAX - 1, 2, INT_MAX},
             Case {INT_MIN, {}, INT_MIN, -1, INT_MIN}, Case {INT_MAX, {}, INT_MAX, INT_MAX, INT_MAX},
             Case {std::nullopt, {0, 5}, 7, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << (c.stored ? std::to_string(*c.stored) : "absent") << " + " << c.delta);
        auto store = KeyValueStore::InMemory();
        if (c.stored)
            store->SetInt("count", *c.stored);
        LogCapture log;
        EXPECT_EQ(store->GetInt("count", c.range, 7), c.read) << "an absent key reads the default as it is";
        // A warning is due exactly when clamping changed a stored value; an absent key or a value
        // within the range stays silent.
        EXPECT_EQ(log.Contains(LogLevel::Warning, "\"count\""), c.stored && *c.stored != c.read);
        EXPECT_EQ(store->AddInt("count", c.delta, c.range), c.added);
        // Read without a range, to show that the limited sum was stored and not merely returned.
        EXPECT_EQ(store->GetInt("count"), c.added);
    }
}

TEST(KeyValueStore, ReadOfAnotherTypeGivesTheDefaultAndWarnsNamingTheKey)
{
    enum class Type { Int, Float, Text };
    auto write = [](KeyValueStore& store, Type type) {
        switch (type) {
        case Type::Int: store.SetInt("coins", 7); break;
        case Type::Float: store.SetFloat("coins", 7.5f); break;
        case Type::Text: store.SetString("coins", "seven"); break;
        }
    };
    // Reads "coins" as the given type with a default no write above produces.
    auto readsDefault = [](const KeyValueStore& store, Type type) {
        switch (type) {
        case Type::Int: return store.GetInt("coins", -3) == -3;
        case Type::Float: return store.GetFloat("coins", -3.5f) == -3.5f;
        case Type::Text: return store.GetString("coins", "none") == "none";
        }
        // Reached only by a value outside the enumerators; it gives the lambda a result on every
        // path.
        return false;
    };
    for (Type stored : {Type::Int, Type::Float, Type::Text}) {
        for (Type read : {Type::Int, Type::Float, Type::Text}) {
            SCOPED_TRACE(testing::Message() << "stored " << int(stored) << ", read " << int(read));
            auto store = KeyValueStore::InMemory();
            // Makes the write under test replace an existing entry, so a write that changed the
            // value but kept the old type would be caught.
            store->SetString("coins", "an earlier value of another type");
            write(*store, stored);
            LogCapture log;
            // Numbers are not converted either: a stored 7 read as a float gives -3.5 and not 7,
            // and a stored 7.5 read as an int gives -3.
            EXPECT_EQ(readsDefault(*store, read), stored != read);
            EXPECT_EQ(log.Contains(LogLevel::Warning, "\"coins\""), stored != read);
            EXPECT_TRUE(store->HasKey("coins"));
        }
    }
}

TEST(KeyValueStore, TamperedValuesReadAsTheDefault)
{
    struct Case {
        const char* name;
        const char* sql;
    };
    // SQLite does not hold a column to one type, so such rows can exist. Its own conversions would
    // hide the damage: 'many' and NULL read as 0, and 5000000000 cut to 32 bits reads as
    // 705032704. The default 11 matches none of these, nor the 12 under the unknown tag.
    const Case cases[] = {
        {"tag says int, value is text", "INSERT INTO entries VALUES ('coins', 1, 'many')"},
        {"int beyond 32 bits", "INSERT INTO entries VALUES ('coins', 1, 5000000000)"},
        {"null value", "INSERT INTO entries VALUES ('coins', 1, NULL)"},
        {"unknown tag", "INSERT INTO entries VALUES ('coins', 9, 12)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Opening and closing a store creates the entries table that the raw INSERT needs.
        OpenStore(dir / "store.db").reset();
        ExecRaw(dir / "store.db", c.sql);
        auto store = OpenStore(dir / "store.db");
        ASSERT_TRUE(store);
        LogCapture log;
        EXPECT_EQ(store->GetInt("coins", 11), 11);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "\"coins\""));
        store->SetInt("coins", 12);
        EXPECT_EQ(store->GetInt("coins"), 12) << "a write repairs the value";
    }
}

TEST(KeyValueStore, NanIsNotWritten)
{
    auto store = KeyValueStore::InMemory();
    store->SetFloat("volume", 0.5f);
    LogCapture log;
    // SQLite stores a bound NaN as NULL, which would read back as a damaged entry, so the write is
    // refused and the old 0.5 stays.
    store->SetFloat("volume", std::nanf(""));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "\"volume\""));
    EXPECT_EQ(store->GetFloat("volume"), 0.5f);
}

TEST(KeyValueStore, DeleteKeyAndDeleteAllLastAcrossAReopen)
{
    TempDir dir;
    {
        auto store = OpenStore(dir / "store.db");
        ASSERT_TRUE(store);
        store->SetInt("a", 1);
        store->SetFloat("b", 2);
        store->SetString("c", "3");
        EXPECT_TRUE(store->HasKey("a") && store->HasKey("b") && store->HasKey("c"));

        store->DeleteKey("b");
        // Deleting an absent key must leave the others alone, which the checks on a and c below
        // confirm.
        store->DeleteKey("never written");
        EXPECT_FALSE(store->HasKey("b"));
        EXPECT_EQ(store->GetFloat("b", 9), 9.0f);
        EXPECT_TRUE(store->HasKey("a") && store->HasKey("c")) << "only the named key goes";
    }
    {
        auto store = OpenStore(dir / "store.db");
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->HasKey("b"));
        EXPECT_EQ(store->GetInt("a"), 1);
        store->DeleteAll();
        EXPECT_FALSE(store->HasKey("a") || store->HasKey("c"));
        store->SetInt("after", 1);
    }
    auto store = OpenStore(dir / "store.db");
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->HasKey("a") || store->HasKey("c"));
    EXPECT_EQ(store->GetInt("after"), 1) << "the store works on after DeleteAll";
}

/// Counts the write hook's calls while it lives, each with what another connection reads of
/// the file then: a platform that copies the file out in the hook must find the write in it.
class WriteHookProbe {
public:
    explicit WriteHookProbe(std::filesystem::path file)
        : file(std::move(file))
    {
        // The hook belongs to the class and not to one store, so writes by any store in the
        // process reach it. It captures this, so the probe must stay alive and in place while it
        // is set.
        KeyValueStore::SetWriteHook([this] { seen.push_back(CountRows()); });
    }
    ~WriteHookProbe() { KeyValueStore::SetWriteHook({}); }
    // A copy's destructor would remove the hook while the first probe still relied on it.
    WriteHookProbe(const WriteHookProbe&) = delete;
    WriteHookProbe& operator=(const WriteHookProbe&) = delete;

    std::vector<int> seen; // rows in the file at each call

private:
    int CountRows() const
    {
        sqlite3* database = nullptr;
        // Stays -1 if the file cannot be opened or queried, a count that no test expects, so a
        // file still locked during the hook shows up as a failure.
        int rows = -1;
        // A separate connection sees only committed rows, so a hook called before the commit would
        // give the old count. Read-only mode also keeps the probe from creating a missing file.
        if (sqlite3_open_v2(file.string().c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, "SELECT COUNT(*) FROM entries", -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                rows = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
        // SQLite can hand back a connection even when opening fails, and it has to be closed then
        // too.
        sqlite3_close(database);
        return rows;
    }

    std::filesystem::path file;
};

TEST(KeyValueStore, TheWriteHookRunsAfterEachWriteHasReachedTheFile)
{
    TempDir dir;
    auto store = OpenStore(dir / "store.db");
    ASSERT_TRUE(store);
    // Installed after the store has opened, so creating the table is not counted.
    WriteHookProbe probe(dir / "store.db");
    store->SetInt("a", 1);
    store->SetString("b", "two");
    store->AddInt("a", 2, {});
    store->SetFloat("c", std::nanf("")); // refused: nothing written, nothing to flush
    store->DeleteKey("b");
    store->DeleteAll();
    // The file holds a, then a and b; AddInt changes a in place, so the count stays at 2. The
    // refused NaN adds no entry, DeleteKey leaves 1 and DeleteAll 0.
    EXPECT_EQ(probe.seen, (std::vector<int> {1, 2, 2, 1, 0}));

    // A store in memory has no file to flush.
    auto memory = KeyValueStore::InMemory();
    memory->SetInt("a", 1);
    memory->DeleteAll();
    EXPECT_EQ(probe.seen.size(), 5u);
}

TEST(KeyValueStore, UnreadableFileIsMovedAsideAndAFreshStoreStarts)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        bool earlierAsideExists = false;
    };
    // 400 values of 200 characters make at least 80000 bytes, enough to damage the middle and
    // leave the start intact. The store closes on return, before the bytes are changed.
    auto filledStore = [](const std::filesystem::path& file) {
        auto store = OpenStore(file);
        for (int i = 0; i < 400; ++i)
            store->SetString("key" + std::to_string(i), std::string(200, char('a' + i % 26)));
    };
    const Case cases[] = {
        {"a text file", [](const auto& file) { WriteBytes(file, "num_coins=100\nnum_lives=5\n"); }},
        {"a text file, an earlier one already moved aside",
            [](const auto& file) { WriteBytes(file, std::string(5000, 'z')); }, true},
        {"pages overwritten",
            [&](const auto& file) {
                filledStore(file);
                std::string bytes = ReadBytes(file);
                ASSERT_GT(bytes.size(), 40000u);
                // Overwrites 8192 bytes well past the 100-byte SQLite header, so the file still
                // looks like a database and the damage has to be found further in.
                std::fill(bytes.begin() + 20000, bytes.begin() + 28192, '\x5a');
                WriteBytes(file, bytes);
            }},
        {"cut short",
            [&](const auto& file) {
                filledStore(file);
                // The header survives here too, but half of the pages it counts are gone.
                std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
            }},
        {"another program's database",
            [](const auto& file) { ExecRaw(file, "CREATE TABLE entries (id INTEGER PRIMARY KEY, name TEXT)"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path file = dir / "store.db";
        c.spoil(file);
        // Taken before the store opens the path, since a fresh file takes its place afterwards.
        const std::string spoiled = ReadBytes(file);
        if (c.earlierAsideExists)
            WriteBytes(dir / "store.db.corrupt-1", "an earlier one");
        // The first free number is used: with corrupt-1 taken, the file goes to corrupt-2 and the
        // earlier one keeps its content.
        const std::filesystem::path aside = dir / (c.earlierAsideExists ? "store.db.corrupt-2" : "store.db.corrupt-1");

        LogCapture log;
        {
            auto store = OpenStore(file);
            ASSERT_TRUE(store);
            EXPECT_TRUE(log.Contains(LogLevel::Error, file.string()));
            EXPECT_TRUE(log.Contains(LogLevel::Error, aside.string()));
            EXPECT_EQ(ReadBytes(aside), spoiled) << "the spoiled file is kept as it was";
            EXPECT_FALSE(store->HasKey("key1"));
            store->SetInt("num_coins", 100);
        }
        // The first open was meant to log errors; from here on only those of the second open
        // count.
        log.Clear();
        auto reopened = OpenStore(file);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->GetInt("num_coins"), 100);
        EXPECT_EQ(log.Count(LogLevel::Error), 0u) << "the fresh store is not moved aside again";
        if (c.earlierAsideExists) {
            EXPECT_EQ(ReadBytes(dir / "store.db.corrupt-1"), "an earlier one");
        }
    }
}

TEST(KeyValueStore, UnusablePathIsAnErrorAndNothingIsMoved)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "store.db");
    // A directory in the file's place and a missing parent folder are wrong paths, not damaged
    // stores, so Open must fail with the path in its message and rename nothing.
    for (const std::filesystem::path& file : {dir / "store.db", dir / "missing" / "store.db"}) {
        SCOPED_TRACE(file.string());
        Result<std::unique_ptr<KeyValueStore>> opened = KeyValueStore::Open(file);
        ASSERT_FALSE(opened.Ok());
        EXPECT_NE(opened.GetError().message.find(file.string()), std::string::npos) << opened.GetError().message;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "store.db"));
    EXPECT_FALSE(std::filesystem::exists(dir / "store.db.corrupt-1"));
}

TEST(KeyValueStore, AFileTheGameMayNotWriteIsAnError)
{
    TempDir dir;
    const std::filesystem::path file = dir / "store.db";
    {
        Result<std::unique_ptr<KeyValueStore>> opened = KeyValueStore::Open(file);
        ASSERT_TRUE(opened.Ok()) << opened.GetError().message;
        (*opened)->SetInt("num_Level_Id", 6);
    }
    // The folder stays writable (as in a home folder); only the file is read-only.
    using std::filesystem::perms;
    // The child may run under another account, which needs the folder open to everyone to reach
    // the file. The refusal then comes from the file's own permissions.
    std::filesystem::permissions(dir.Path(), perms::all);
    std::filesystem::permissions(file, perms::owner_read | perms::group_read | perms::others_read);

    // Run by an account that cannot write it: the superuser writes any file, so a child
    // process gives that up first.
    enum Outcome { kRefusedAsReadOnly = 0, kOpened = 1, kOtherError = 2, kNoAccount = 3 };
    // The store above is already closed, so no SQLite connection is carried across the fork. The
    // child reports only through its exit code and leaves with _exit, which skips destructors and
    // the rest of the test run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. If either call fails, the test fails with kNoAccount instead of opening the file as
        // superuser.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(kNoAccount);
        Result<std::unique_ptr<KeyValueStore>> opened = KeyValueStore::Open(file);
        if (opened.Ok())
            ::_exit(kOpened);
        const std::string& message = opened.GetError().message;
        ::_exit(message.find("read-only") != std::string::npos && message.find(file.string()) != std::string::npos
                ? kRefusedAsReadOnly
                : kOtherError);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so a child ended by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kRefusedAsReadOnly);

    // Without the superuser's rights this process needs write permission back before it can open
    // the store.
    std::filesystem::permissions(file, perms::owner_read | perms::owner_write);
    Result<std::unique_ptr<KeyValueStore>> reopened = KeyValueStore::Open(file);
    ASSERT_TRUE(reopened.Ok());
    EXPECT_EQ((*reopened)->GetInt("num_Level_Id"), 6) << "nothing moved aside or lost";
}
