/*
 * Gives each test an empty store and clears it away afterwards. For SQLite that is just a path in
 * a temporary folder. For PostgreSQL, the first store in the process finds or starts one server,
 * whose address or reason for being absent is kept for all later stores. Each store then creates
 * its own schema there, puts it in the connection URL as the search path, and drops it when
 * destroyed. Setup problems end up as a text in the store, which the test turns into a skip.
 */
#include "tests/storage/store_under_test.h"

#include "tests/support/child_process.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace {

/// The PostgreSQL server of this test binary, as scripts/postgres-temp described it.
struct SharedServer {
    std::string url;
    // Not empty when no server can be used, and then it is the reason. Callers test this field
    // before they touch the url.
    std::string missing;
};

// Reads NAME=value lines and undoes the shell quoting of the values. Lines without an equals sign
// are passed over, a repeated name keeps its last value, and a file that cannot be opened gives an
// empty map.
std::map<std::string, std::string> ReadState(const std::filesystem::path& file)
{
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // Only the first equals sign splits the line, so a value may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        // printf %q quotes a value with spaces as $'...' or with backslashes; the reason is the only such one.
        if (value.starts_with("$'") && value.ends_with('\''))
            value = value.substr(2, value.size() - 3);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped.push_back(value[i]);
        }
        values[line.substr(0, equals)] = unescaped;
    }
    return values;
}

/// A server this process started because no fixture did; stopped when the process ends.
struct OwnServer {
    TempDir folder;
    std::filesystem::path state = folder / "postgres.state";
    ~OwnServer()
    {
        // The stop command's output files go here. The folder with the state file still exists at
        // this point, since members are destroyed after this body.
        TempDir scratch;
        RunChild((SourceDir() / "scripts" / "postgres-temp").string(), {"stop", state.string()}, scratch.Path());
    }
};

// Finds or starts the server on the first call; later calls, and threads arriving meanwhile, get
// the same result, be it a url or a reason.
const SharedServer& Shared()
{
    static std::once_flag once;
    static SharedServer shared;
    static std::unique_ptr<OwnServer> own;
    std::call_once(once, [] {
        std::filesystem::path state;
        if (const char* given = std::getenv("SQ_POSTGRES_STATE"); given && *given && std::filesystem::exists(given)) {
            state = given;
        } else {
            // Set before the start command runs, so that the stop command is run at process end
            // even if starting fails halfway.
            own = std::make_unique<OwnServer>();
            const ChildRun run = RunChild((SourceDir() / "scripts" / "postgres-temp").string(),
                {"start", own->state.string(), "--fast", "--missing-ok"}, own->folder.Path());
            if (!run.ended || run.exitCode != 0) {
                shared.missing = "the PostgreSQL server did not start: " + run.err;
                return;
            }
            state = own->state;
        }
        std::map<std::string, std::string> values = ReadState(state);
        // Indexing the map yields an empty string for an absent name, so absent and empty count as
        // the same.
        if (!values["PG_MISSING"].empty()) {
            shared.missing = values["PG_MISSING"];
            return;
        }
        shared.url = values["PG_URL"];
        // libpq takes its password file from this variable. It is set for the whole process,
        // replacing any earlier value, and programs started later inherit it.
        setenv("PGPASSFILE", values["PGPASSFILE"].c_str(), 1);
        if (shared.url.empty())
            shared.missing = "the PostgreSQL server's state names no database";
    });
    return shared;
}

} // namespace

std::string BackendName(const testing::TestParamInfo<Backend>& info)
{
    // These become part of the test names, where googletest accepts only letters, digits and
    // underscores.
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

StoreUnderTest::StoreUnderTest(Backend backend)
{
    if (backend == Backend::Sqlite) {
        target = folder / "server.db";
        return;
    }
    const SharedServer& server = Shared();
    if (!server.missing.empty()) {
        unavailable = server.missing;
        return;
    }
    static std::atomic<int> made {0};
    // Process 4711 makes test_4711_1, then test_4711_2. The process id separates test binaries
    // using the same server, the counter separates the stores within one.
    schema = "test_" + std::to_string(getpid()) + "_" + std::to_string(++made);
    Result<std::unique_ptr<ServerDatabase>> admin = ServerDatabase::Open(server.url, {.connections = 1});
    if (!admin) {
        unavailable = "cannot reach the PostgreSQL server: " + admin.GetError().message;
        return;
    }
    if (Result<void> created = (*admin)->ExecuteScript("CREATE SCHEMA " + schema); !created) {
        unavailable = "cannot make a schema: " + created.GetError().message;
        return;
    }
    // Every connection of this store works in its own schema, and says so in its name.
    target = server.url + "?options=-csearch_path%3D" + schema + "&application_name=" + schema;
}

StoreUnderTest::~StoreUnderTest()
{
    // Empty for SQLite, whose file goes with the folder, and when there was no server to begin
    // with.
    if (schema.empty())
        return;
    // CASCADE takes the tables along with the schema. A failure is ignored here, as the test's
    // outcome is already settled.
    if (Result<std::unique_ptr<ServerDatabase>> admin = ServerDatabase::Open(Shared().url, {.connections = 1}); admin)
        (void)(*admin)->ExecuteScript("DROP SCHEMA " + schema + " CASCADE");
}

std::string StoreUnderTest::ConnectionName() const { return schema; }

std::unique_ptr<ServerDatabase> StoreUnderTest::Open(int connections) const
{
    Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open(target, {.connections = connections});
    if (!database) {
        // A failed open marks the test as failed and returns null, so the caller has to check the
        // pointer before using it.
        ADD_FAILURE() << "cannot open " << ServerDatabase::Redacted(target.native()) << ": " << database.GetError().message;
        return nullptr;
    }
    return std::move(database.Value());
}
