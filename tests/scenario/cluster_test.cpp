// Twenty bot games at once against scripts/cluster (PostgreSQL, three servers, nginx round robin),
// one server killed with SIGKILL part way and started again by the cluster. Afterwards every game
// has finished, and the shared database holds one player per installation, no day past its caps,
// a ledger that adds up, and the balance each game ended with. And the clients behind the
// balancer: each counted as itself by the nodes, and no client's own word on who it is believed.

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

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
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
    /// `nodeOptions` go to every node.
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

namespace {

/// Every process of the PostgreSQL server of a data folder (its postmaster and what it forked)
/// stopped with SIGSTOP while this lives, or until Resume: the database stalls, and every
/// request that needs it waits in the server that took it.
class StalledPostgres {
public:
    explicit StalledPostgres(const std::filesystem::path& dataDir)
    {
        const std::string pidFile = ReadText(dataDir / "postmaster.pid");
        const pid_t postmaster = static_cast<pid_t>(std::atoi(pidFile.c_str()));
        if (postmaster <= 0)
            return;
        processes.push_back(postmaster);
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string stat = ReadText(entry.path() / "stat");
            const std::size_t nameEnd = stat.rfind(')');
            if (nameEnd == std::string::npos)
                continue;
            std::istringstream fields(stat.substr(nameEnd + 1));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent == postmaster)
                processes.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
        }
        for (const pid_t process : processes)
            kill(process, SIGSTOP);
    }
    ~StalledPostgres() { Resume(); }
    StalledPostgres(const StalledPostgres&) = delete;
    StalledPostgres& operator=(const StalledPostgres&) = delete;

    [[nodiscard]] bool Stalled() const { return processes.size() > 1; }
    void Resume()
    {
        for (const pid_t process : processes)
            kill(process, SIGCONT);
        processes.clear();
    }

private:
    std::vector<pid_t> processes;
};

/// One request each, at once, over connections from the given loopback source addresses (any
/// of 127/8), and the status of each reply as it arrives.
class Burst {
public:
    Burst(int port, const std::vector<std::string>& sources, const std::function<std::string(std::size_t)>& request)
        : replies(sources.size())
    {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in from {};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, sources[i].c_str(), &from.sin_addr);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const std::string bytes = request(i);
            const bool sent = bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
                && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0
                && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
            EXPECT_TRUE(sent) << "from " << sources[i];
            fds.push_back(fd);
        }
    }
    ~Burst()
    {
        for (const int fd : fds)
            close(fd);
    }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;

    /// Reads what has arrived (waiting a little for it); the number of replies whose status
    /// line is in.
    std::size_t Read()
    {
        std::vector<pollfd> waiting;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (Status(i) == 0 && !closed.contains(i))
                waiting.push_back({fds[i], POLLIN, 0});
        }
        if (!waiting.empty() && poll(waiting.data(), waiting.size(), 50) > 0) {
            for (const pollfd& ready : waiting) {
                if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const auto at = static_cast<std::size_t>(std::find(fds.begin(), fds.end(), ready.fd) - fds.begin());
                char buffer[4096];
                const ssize_t got = recv(ready.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0)
                    replies[at].append(buffer, static_cast<std::size_t>(got));
                else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    closed.insert(at);
            }
        }
        std::size_t answered = 0;
        for (std::size_t i = 0; i < fds.size(); ++i)
            answered += Status(i) != 0 || closed.contains(i) ? 1 : 0;
        return answered;
    }
    /// How many replies came with each status (0: the connection closed with none).
    [[nodiscard]] std::map<int, int> Statuses() const
    {
        std::map<int, int> counts;
        for (std::size_t i = 0; i < fds.size(); ++i)
            ++counts[Status(i)];
        return counts;
    }

private:
    [[nodiscard]] int Status(std::size_t i) const
    {
        const std::string& reply = replies[i];
        return reply.size() >= 12 && reply.starts_with("HTTP/1.") ? std::atoi(reply.c_str() + 9) : 0;
    }

    std::vector<int> fds;
    std::vector<std::string> replies;
    std::set<std::size_t> closed;
};

std::string Login(std::string_view udid)
{
    const std::string body = fmt::format(R"({{"deviceudid":"{}"}})", udid) + std::string(4, '\0');
    return fmt::format("POST /redpacket/song/get/user HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
        body.size(), body);
}

/// The ports of the cluster's nodes, as its nginx names them.
std::vector<int> NodePorts(const std::filesystem::path& clusterDir)
{
    std::vector<int> ports;
    std::istringstream lines(ReadText(clusterDir / "nginx.conf"));
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t at = line.find("server 127.0.0.1:"); at != std::string::npos)
            ports.push_back(std::atoi(line.c_str() + at + 17));
    }
    return ports;
}

/// Connections the nodes hold now (what nginx opened to them), from the kernel's table.
std::size_t NodeConnections(const std::vector<int>& nodePorts)
{
    std::istringstream lines(ReadText("/proc/net/tcp"));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = local.find(':');
        if (state != "01" || colon == std::string::npos)
            continue;
        const int localPort = static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16));
        count += std::find(nodePorts.begin(), nodePorts.end(), localPort) != nodePorts.end() ? 1 : 0;
    }
    return count;
}

std::string AllNodeLogs(const std::filesystem::path& clusterDir)
{
    std::string logs;
    for (int node = 1; node <= 3; ++node)
        logs += ReadText(clusterDir / ("node" + std::to_string(node) + ".log"));
    return logs;
}

constexpr std::size_t kCrowd = 600;
constexpr int kCapPerClient = 20;

TEST(Cluster, CountsEachClientBehindTheBalancerAsItselfAndBelievesNoClientsOwnWord)
{
    if (!PostgresInstalled() || !OnPath("nginx") || !OnPath("psql"))
        GTEST_SKIP() << "PostgreSQL or nginx is not installed (scripts/setup-deps installs them)";
    TempDir folder;
    const int port = FreePort();
    ASSERT_GT(port, 0);
    Cluster cluster(port, folder.Path(), {"--max-connections-per-client", std::to_string(kCapPerClient)});
    std::map<std::string, std::string> state = cluster.AwaitServing();
    ASSERT_FALSE(state.empty()) << cluster.Errors();
    const std::filesystem::path clusterDir = state["CLUSTER_DIR"];
    const std::vector<int> nodePorts = NodePorts(clusterDir);
    ASSERT_EQ(nodePorts.size(), 3U);
    const std::filesystem::path postgresData = std::filesystem::path(state["PG_DIR"]) / "data";

    // 600 players from 600 addresses log in at once while the database stalls: every login
    // is under way in a node at the same time, none of them refused, and all answered once
    // the database goes on.
    {
        std::vector<std::string> sources;
        for (std::size_t i = 0; i < kCrowd; ++i)
            sources.push_back(fmt::format("127.1.{}.{}", i / 200, i % 200 + 1));
        StalledPostgres stalled(postgresData);
        ASSERT_TRUE(stalled.Stalled());
        Burst burst(port, sources, [](std::size_t i) { return Login(fmt::format("crowd-{}", i)); });
        EXPECT_TRUE(PollUntil([&] { return burst.Read() > 0 || NodeConnections(nodePorts) >= kCrowd; }));
        EXPECT_EQ(burst.Read(), 0U) << "refused while the others waited: " << burst.Statuses().size();
        EXPECT_GE(NodeConnections(nodePorts), kCrowd);
        stalled.Resume();
        EXPECT_TRUE(PollUntil([&] { return burst.Read() == kCrowd; }, {}, 120s));
        EXPECT_EQ(burst.Statuses(), (std::map<int, int> {{200, static_cast<int>(kCrowd)}}));
    }

    // 600 logins at once from one address: each node lets that client have its cap of them
    // under way and refuses the rest at once.
    {
        StalledPostgres stalled(postgresData);
        ASSERT_TRUE(stalled.Stalled());
        Burst burst(port, std::vector<std::string>(kCrowd, "127.1.250.1"), [](std::size_t i) { return Login(fmt::format("lone-{}", i)); });
        const std::size_t capped = 3 * kCapPerClient;
        EXPECT_TRUE(PollUntil([&] { return burst.Read() >= kCrowd - capped; }));
        EXPECT_EQ(burst.Read(), kCrowd - capped) << "the refusals come while the database stalls";
        stalled.Resume();
        EXPECT_TRUE(PollUntil([&] { return burst.Read() == kCrowd; }, {}, 120s));
        EXPECT_EQ(burst.Statuses(), (std::map<int, int> {{200, static_cast<int>(capped)}, {503, static_cast<int>(kCrowd - capped)}}));
    }

    // A client's own X-Forwarded-For is not believed, sent straight to a node or through nginx.
    const auto status = [](int to, const char* from, const char* forwardedFor) {
        Burst burst(to, {from}, [forwardedFor](std::size_t) {
            return fmt::format("GET /status HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: {}\r\nConnection: close\r\n\r\n", forwardedFor);
        });
        EXPECT_TRUE(PollUntil([&] { return burst.Read() == 1; }));
        return burst.Statuses();
    };
    EXPECT_EQ(status(nodePorts[0], "127.0.3.4", "10.7.7.7"), (std::map<int, int> {{200, 1}}));
    EXPECT_EQ(status(port, "127.0.3.5", "10.8.8.8"), (std::map<int, int> {{200, 1}}));
    EXPECT_TRUE(PollUntil([&] {
        const std::string logs = AllNodeLogs(clusterDir);
        return logs.find("127.0.3.4 GET /status") != std::string::npos && logs.find("127.0.3.5 GET /status") != std::string::npos;
    }));
    const std::string logs = AllNodeLogs(clusterDir);
    EXPECT_EQ(logs.find("10.7.7.7"), std::string::npos);
    EXPECT_EQ(logs.find("10.8.8.8"), std::string::npos);
    EXPECT_NE(logs.find("127.1.0.1 POST /redpacket/song/get/user -> 200"), std::string::npos) << "the log names the real client";
}

} // namespace
