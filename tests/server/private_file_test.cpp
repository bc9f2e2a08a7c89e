// The server's state on disk is its owner's only: the SQLite file, its write-ahead log and
// shared-memory index, and the key that seals payees' personal data, whatever the umask, and
// also when they were left readable by an earlier run.

#include "server/private_file.h"
#include "server/reference_server.h"
#include "server/server_database.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

/// The process's umask for the life of the object.
class Umask {
public:
    // umask() sets the new mask and returns the old one, so one call both applies the change and
    // saves what the destructor puts back.
    explicit Umask(mode_t mask)
        : previous(::umask(mask))
    {
    }
    ~Umask() { ::umask(previous); }
    // A copy would restore the mask a second time, perhaps after another object had set its own.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous;
};

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
// becomes 0644. A file that cannot be examined gives 0, which matches none of the modes expected
// here.
mode_t ModeOf(const std::filesystem::path& file)
{
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks the modes while the server is still running, because SQLite normally removes the log and
// the index when the last connection closes. An ASSERT in here leaves only this function, not the
// test that called it.
void RunServerOn(const std::filesystem::path& database)
{
    ServerOptions options;
    options.port = 0;
    options.database = database;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    ASSERT_TRUE(server.Ok()) << server.GetError().message;
    ASSERT_TRUE(AddStandardModules(**server).Ok());
    ASSERT_TRUE((*server)->Start().Ok());
    // A write makes sure the log and its index are in use before their modes are read.
    ASSERT_TRUE((*server)->Database().Query("INSERT INTO cash_accounts (udid) VALUES ('private')").Ok());
    const std::filesystem::path wal = database.string() + "-wal";
    const std::filesystem::path shm = database.string() + "-shm";
    ASSERT_TRUE(std::filesystem::exists(wal));
    ASSERT_TRUE(std::filesystem::exists(shm));
    // Each commit waits for the disk (FULL), so an acknowledged credit survives a power cut.
    Result<std::vector<ServerDatabase::Row>> synchronous = (*server)->Database().Query("PRAGMA synchronous");
    ASSERT_TRUE(synchronous.Ok());
    EXPECT_EQ(ServerDatabase::FirstInteger(*synchronous), 2);
    for (const std::filesystem::path& file : {database, wal, shm, std::filesystem::path(database.string() + ".cashkey")})
        EXPECT_EQ(ModeOf(file), 0600U) << file.filename();
}

TEST(PrivateFiles, TheDatabaseItsLogAndTheKeyAreMadeForTheOwnerOnlyWhateverTheUmask)
{
    // Mask 0 takes nothing away and 022 leaves reading to others, so a file made with the usual
    // 0666 would end as 0666 or 0644, never 0600.
    for (const mode_t mask : {mode_t {0}, mode_t {022}}) {
        SCOPED_TRACE(mask);
        // Has to be in force before the server makes its files, and must outlive the run.
        const Umask open(mask);
        TempDir folder;
        RunServerOn(folder / "state.db");
    }
}

TEST(PrivateFiles, FilesLeftReadableByAnEarlierRunAreNarrowedAndKept)
{
    const Umask open(0);
    TempDir folder;
    const std::filesystem::path database = folder / "state.db";
    // A recognisable content: if the server made a new key, the comparison at the end would
    // differ.
    const std::string key = std::string(64, 'a') + "\n";
    ASSERT_TRUE(WriteNewPrivateFile(database.string() + ".cashkey", key).Ok());
    std::ofstream(database.string() + "-wal").flush();
    // Creates an empty file, which SQLite takes for a new database.
    std::ofstream(database.string()).flush();
    for (const char* suffix : {"", "-wal", ".cashkey"})
        std::filesystem::permissions(database.string() + suffix, std::filesystem::perms(0644));

    RunServerOn(database);
    EXPECT_EQ(ReadText(database.string() + ".cashkey"), key) << "the key is the one that was there";
}

TEST(PrivateFiles, AFileFoundThereKeepsWhatItsOwnerHadAndLosesWhatOthersHad)
{
    TempDir folder;
    const std::filesystem::path file = folder / "copy.db";
    // Only the owner's bits survive, as with a mask of 0700: 0755 becomes 0700, and 0444 becomes
    // 0400 without gaining the right to write.
    for (const auto& [found, narrowed] : std::vector<std::pair<mode_t, mode_t>> {{0644, 0600}, {0444, 0400}, {0600, 0600}, {0755, 0700}}) {
        SCOPED_TRACE(found);
        // In the round after 0400 an ordinary user cannot open the file for writing, but it exists
        // already and its owner may still change its mode.
        std::ofstream(file).flush();
        std::filesystem::permissions(file, std::filesystem::perms(found));
        ASSERT_TRUE(EnsurePrivateFile(file).Ok());
        EXPECT_EQ(ModeOf(file), narrowed) << "a read-only copy stays read-only";
    }
    // A missing file counts as success, and narrowing must not create it.
    ASSERT_TRUE(NarrowToOwner(folder / "missing").Ok());
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(PrivateFiles, ANewFileIsNotWrittenOverAnExistingOne)
{
    TempDir folder;
    const std::filesystem::path file = folder / "key";
    ASSERT_TRUE(WriteNewPrivateFile(file, "first").Ok());
    // The second write has to fail and leave the first content whole; a key that was replaced
    // could no longer open what it had sealed.
    EXPECT_FALSE(WriteNewPrivateFile(file, "second").Ok());
    EXPECT_EQ(ReadText(file), "first");
}

} // namespace
