// Twenty bot games at once against scripts/cluster (PostgreSQL, three servers, nginx round robin),
// one server killed with SIGKILL part way and started again by the cluster. Afterwards every game
// has finished, and the shared database holds one player per installation, no day past its caps,
// a ledger that adds up, and the balance each game ended with.

#include "engine/storage/key_value_store.h"
#include "game/util/game_utils.h"
#include "server/cash_ledger.h"
#include "server/cash_server_routes.h"
#include "server/game_server_routes.h"
#include "server/server_database.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace {

using namespace std::chrono_literals;

constexpr int kGames = 20;
constexpr int kLevelsPerGame = 10;

bool OnPath(const std::string& program)
{
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/bin", "/usr/local/sbin"}) {
        if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

bool PostgresInstalled()
{
    if (OnPath("initdb"))
        return true;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        if (access((entry.path() / "bin" / "initdb").c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

/// A loopback port no socket holds now (the balancer binds it a moment later), below the range
/// the system hands out to outgoing connections, which could take one of those in between.
int FreePort()
{
    std::random_device seed;
    std::uniform_int_distribution<int> candidates(20000, 32000);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int port = candidates(seed);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        if (free)
            return port;
    }
    return 0;
}

std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t CountOf(const std::string& text, std::string_view needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

/// scripts/cluster as a child, stopped with SIGTERM (as Ctrl-C would) at the latest when the
/// test ends, so that it stops everything it started.
class Cluster {
public:
    Cluster(int port, const std::filesystem::path& folder, const std::vector<std::string>& nodeOptions = {})
        : state(folder / "cluster.state")
        , process((SourceDir() / "scripts" / "cluster").string(), Arguments(port, state, nodeOptions), folder)
    {
    }
    ~Cluster() { Stop(); }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    /// The state file's assignments once the cluster serves; empty when it did not come up.
    std::map<std::string, std::string> AwaitServing()
    {
        if (!process.Started() || !PollUntil([this] { return std::filesystem::exists(state); }, {}, 180s))
            return {};
        std::map<std::string, std::string> values;
        std::istringstream lines(ReadText(state));
        for (std::string line; std::getline(lines, line);) {
            if (const std::size_t equals = line.find('='); equals != std::string::npos)
                values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

    /// SIGTERM, then waits for it to stop everything it started.
    ChildRun Stop()
    {
        if (!process.Started() || stopped)
            return {};
        stopped = true;
        process.Signal(SIGTERM);
        return process.Wait(120s);
    }

    [[nodiscard]] std::string Errors() const { return process.ErrorsSoFar(); }

private:
    static std::vector<std::string> Arguments(int port, const std::filesystem::path& state, const std::vector<std::string>& nodeOptions)
    {
        std::vector<std::string> arguments {"--port", std::to_string(port), "--nodes", "3", "--bin", (BuildDir() / "bin").string(),
            "--state", state.string(), "--max-seconds", "1200"};
        if (!nodeOptions.empty()) {
            arguments.emplace_back("--");
            arguments.insert(arguments.end(), nodeOptions.begin(), nodeOptions.end());
        }
        return arguments;
    }

    std::filesystem::path state;
    ChildProcess process;
    bool stopped = false;
};

std::int64_t Sum(ServerDatabase& database, const std::string& sql, const std::vector<ServerDatabase::Value>& values = {})
{
    Result<std::vector<ServerDatabase::Row>> rows = database.Query(sql, values);
    EXPECT_TRUE(rows.Ok()) << sql << ": " << (rows ? "" : rows.GetError().message);
    return rows ? ServerDatabase::FirstInteger(*rows).value_or(0) : 0;
}

TEST(Cluster, ThePublicPortNeverServesTheOperatorsPages)
{
    if (!PostgresInstalled() || !OnPath("nginx") || !OnPath("psql"))
        GTEST_SKIP() << "PostgreSQL or nginx is not installed (scripts/setup-deps installs them)";
    TempDir folder;
    const std::string token = "cluster-operator-token-0123456789";
    std::ofstream(folder / "operator.token") << token << "\n";
    const int port = FreePort();
    ASSERT_GT(port, 0);
    Cluster cluster(port, folder.Path(), {"--admin-token-file", (folder / "operator.token").string()});
    std::map<std::string, std::string> state = cluster.AwaitServing();
    ASSERT_FALSE(state.empty()) << cluster.Errors();
    // A node's own port, as nginx's upstream lists it.
    const std::string conf = ReadText(std::filesystem::path(state["CLUSTER_DIR"]) / "nginx.conf");
    const std::size_t upstream = conf.find("server 127.0.0.1:");
    ASSERT_NE(upstream, std::string::npos) << conf;
    const int node = std::stoi(conf.substr(upstream + 17));

    const auto status = [](int to, const std::string& path, const httplib::Headers& headers) {
        httplib::Client client("127.0.0.1", to);
        httplib::Result reply = client.Get(path, headers);
        return reply ? reply->status : -1;
    };
    const httplib::Headers right {{"Authorization", "Bearer " + token}};
    for (const char* path : {"/dashboard", "/dashboard/errors.csv", "/dashboard/levels.csv?from=2026-01-01", "/admin/login",
             "/%64ashboard", "//dashboard"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(status(port, path, right), 404) << "the public port, even with the token";
        EXPECT_EQ(status(port, path, {}), 404);
    }
    EXPECT_EQ(status(node, "/dashboard", right), 200) << "a node's own port, with the token";
    EXPECT_EQ(status(node, "/dashboard", {{"Authorization", "Bearer " + token + "x"}}), 401);
    EXPECT_EQ(status(port, "/status", {}), 200) << "the game's routes go through";
}

TEST(Cluster, GamesOverThreeServersWithOneKilledEndAgreeingWithTheSharedLedger)
{
    if (!PostgresInstalled() || !OnPath("nginx") || !OnPath("psql"))
        GTEST_SKIP() << "PostgreSQL or nginx is not installed (scripts/setup-deps installs them)";
    TempDir folder;
    const int port = FreePort();
    ASSERT_GT(port, 0);
    Cluster cluster(port, folder.Path());
    std::map<std::string, std::string> state = cluster.AwaitServing();
    ASSERT_FALSE(state.empty()) << cluster.Errors();
    const std::filesystem::path clusterDir = state["CLUSTER_DIR"];

    std::vector<std::unique_ptr<ChildProcess>> games;
    for (int game = 0; game < kGames; ++game) {
        const std::filesystem::path dir = folder / ("game" + std::to_string(game));
        std::filesystem::create_directories(dir / "data");
        games.push_back(std::make_unique<ChildProcess>((BuildDir() / "bin" / "songquiz").string(),
            std::vector<std::string> {"--headless", "--fast", "--autoplay", std::to_string(kLevelsPerGame), "--seed",
                std::to_string(100 + game), "--data-dir", (dir / "data").string(), "--setting",
                "serverHost=http://127.0.0.1:" + std::to_string(port)},
            dir));
        ASSERT_TRUE(games.back()->Started());
    }

    // Once the games are well under way, the second server dies at once and the cluster starts it again.
    const auto requests = [&clusterDir] {
        std::size_t count = 0;
        for (int node = 1; node <= 3; ++node)
            count += CountOf(ReadText(clusterDir / ("node" + std::to_string(node) + ".log")), " POST ");
        return count;
    };
    ASSERT_TRUE(PollUntil([&] { return requests() >= 3 * kGames; }, {}, 120s)) << requests() << " requests";
    // A game prints its summary as it ends.
    int running = 0;
    for (int game = 0; game < kGames; ++game)
        running += ReadText(folder / ("game" + std::to_string(game)) / "child.out").empty() ? 1 : 0;
    EXPECT_GT(running, kGames / 2) << "most games are still playing when the server dies";
    const std::string killed = ReadText(clusterDir / "node2.pid");
    ASSERT_EQ(kill(std::stoi(killed), SIGKILL), 0);
    EXPECT_TRUE(PollUntil([&] {
        const std::string now = ReadText(clusterDir / "node2.pid");
        return !now.empty() && now != killed && CountOf(ReadText(clusterDir / "node2.log"), "listening on") == 2;
    }, {}, 120s)) << "the killed server was started again";

    std::vector<nlohmann::json> summaries;
    for (int game = 0; game < kGames; ++game) {
        const ChildRun run = games[static_cast<std::size_t>(game)]->Wait(600s);
        SCOPED_TRACE("game " + std::to_string(game));
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 0) << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
        const nlohmann::json summary = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_TRUE(summary.is_object()) << run.out;
        EXPECT_EQ(summary.value("levels_played", -1), kLevelsPerGame);
        summaries.push_back(summary);
    }

    setenv("PGPASSFILE", state["PGPASSFILE"].c_str(), 1);
    Result<std::unique_ptr<ServerDatabase>> opened = ServerDatabase::Open(state["PG_URL"]);
    ASSERT_TRUE(opened.Ok()) << opened.GetError().message;
    ServerDatabase& database = **opened;

    // One player (and at most one cash account) per installation, each game's among them.
    EXPECT_EQ(Sum(database, "SELECT count(*) FROM gs_players"), kGames);
    EXPECT_EQ(Sum(database, "SELECT count(DISTINCT udid) FROM gs_players"), kGames);
    const std::int64_t accounts = Sum(database, "SELECT count(*) FROM cash_accounts");
    EXPECT_LE(accounts, kGames);
    EXPECT_EQ(Sum(database, "SELECT count(DISTINCT udid) FROM cash_accounts"), accounts);

    // No day past its caps.
    EXPECT_EQ(Sum(database, "SELECT count(*) FROM gs_wheel WHERE spins > ?1", {std::int64_t {GameServerRoutes::kSpinsPerDay}}), 0);
    EXPECT_EQ(Sum(database, "SELECT count(*) FROM cs_players WHERE offers_today > ?1",
                  {std::int64_t {CashServerRoutes::Options {}.offersPerDay}}),
        0);

    // The ledger: its sum is the balances, and the credits less the withdrawals paid out.
    Result<CashLedger::Totals> totals = CashLedger::Audit(database);
    ASSERT_TRUE(totals.Ok()) << totals.GetError().message;
    EXPECT_EQ(totals->ledgerFen, totals->balanceFen);
    const std::int64_t credits = Sum(database, "SELECT coalesce(sum(fen), 0) FROM cash_ledger WHERE fen > 0");
    const std::int64_t withdrawn = Sum(database, "SELECT coalesce(sum(fen), 0) FROM cs_withdrawals");
    EXPECT_EQ(totals->ledgerFen, credits - withdrawn);

    // Each game ended with the balance the server holds for its installation.
    std::int64_t openedPackets = 0;
    for (int game = 0; game < kGames; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        Result<std::unique_ptr<KeyValueStore>> store
            = KeyValueStore::Open(folder / ("game" + std::to_string(game)) / "data" / "store.db");
        ASSERT_TRUE(store.Ok());
        const std::string udid = (*store)->GetString(GameUtils::CommonUtils_UDID);
        EXPECT_FALSE(udid.empty());
        EXPECT_EQ(Sum(database, "SELECT count(*) FROM gs_players WHERE udid = ?1", {udid}), 1);
        const nlohmann::json& summary = summaries[static_cast<std::size_t>(game)];
        // The game's balance is the server's, wheel prizes and red packets alike.
        EXPECT_EQ(summary.value("cash_fen", std::int64_t {-1}),
            Sum(database,
                "SELECT coalesce(sum(l.fen), 0) FROM cash_ledger l JOIN cash_accounts a ON a.id = l.account"
                " WHERE a.udid = ?1",
                {udid}));
        openedPackets += summary.value("red_packets_opened", std::int64_t {0});
    }
    EXPECT_GT(openedPackets, 0) << "the games opened red packets";

    const ChildRun stopped = cluster.Stop();
    EXPECT_TRUE(stopped.ended);
    EXPECT_EQ(stopped.exitCode, 143) << stopped.err;
    EXPECT_FALSE(std::filesystem::exists(clusterDir)) << "the cluster left its folder behind";
    ASSERT_FALSE(state["PG_DIR"].empty());
    EXPECT_FALSE(std::filesystem::exists(state["PG_DIR"])) << "the cluster left the database's folder behind";
}

} // namespace
