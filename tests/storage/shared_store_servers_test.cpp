#include "server/cash_ledger.h"
#include "server/cash_server_routes.h"
#include "server/config_routes.h"
#include "server/dashboard_routes.h"
#include "server/game_server_routes.h"
#include "server/report_routes.h"
#include "server/reference_server.h"
#include "server/server_database.h"

#include "tests/storage/store_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <sstream>
#include <mutex>
#include <set>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

/// Two reference servers over one store, as two nodes behind a balancer: every module a game
/// talks to, the cash server offering a red packet on every ad (at most four a day per player).
class SharedStoreServersTest : public testing::TestWithParam<Backend> {
protected:
    static constexpr int kServers = 2;
    static constexpr int kOffersPerDay = 4;

    void SetUp() override
    {
        // Skipping here, in SetUp, also keeps the test body from running, so no test has to repeat
        // the check.
        SKIP_UNLESS_AVAILABLE(store);
        for (int i = 0; i < kServers; ++i) {
            ServerOptions options;
            // Port 0 lets the system choose a free port for each server; Post asks for the chosen
            // one through Port().
            options.port = 0;
            options.database = store.Target();
            // Both servers get the same path, because what one seals the other must be able to
            // open.
            options.cashKeyFile = store.Folder() / "cash.key";
            Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(options);
            ASSERT_TRUE(made.Ok()) << made.GetError().message;
            Result<std::unique_ptr<GameServerRoutes>> game = GameServerRoutes::ForOptions(options);
            ASSERT_TRUE(game.Ok()) << game.GetError().message;
            // The plain pointer is taken before the move below empties the unique_ptr. The cash
            // module needs it to ask the wheel for spins, while the server owns the wheel.
            GameServerRoutes* wheel = game.Value().get();
            (*made)->AddModule(std::move(game.Value()));
            CashServerRoutes::Options cash;
            // With no wait between offers, a test can use up a whole day's offers at once.
            cash.offerInterval = 0s;
            cash.offersPerDay = kOffersPerDay;
            cash.seed = 11; // every node draws the same amount for the same offer
            // The wheel is asked within the caller's own transaction, so the spin count belongs to
            // the same view of the store as the rest of that request.
            cash.wheelSpinsLeft = [wheel](ServerDatabase::Transaction& transaction, const std::string& udid) {
                return wheel->SpinsLeft(transaction, udid);
            };
            (*made)->AddModule(std::make_unique<CashServerRoutes>(cash));
            (*made)->AddModule(std::make_unique<ReportRoutes>());
            Result<std::unique_ptr<ConfigRoutes>> config
                = ConfigRoutes::Load(SourceDir() / "server" / "data" / "GameConfig.json", options.configPath);
            ASSERT_TRUE(config.Ok()) << config.GetError().message;
            (*made)->AddModule(std::move(config.Value()));
            ASSERT_TRUE((*made)->Start().Ok());
            servers.push_back(std::move(made.Value()));
        }
    }

    /// A game's request to one of the servers; the reply's body (empty when there was none).
    std::string Post(int server, const std::string& path, const json& body, const std::string& udid)
    {
        // Each request has a client of its own, so threads share no connection. The remainder lets
        // callers pass a thread or round number: 5 reaches server 1, 6 reaches server 0.
        httplib::Client client("127.0.0.1", servers[static_cast<std::size_t>(server % kServers)]->Port());
        client.set_read_timeout(60s);
        // Four zero bytes follow the JSON. They are built with a count because a plain literal
        // would end at its first zero.
        httplib::Result result = client.Post(path, {{"deviceudid", udid}}, body.dump() + std::string(4, '\0'), "");
        // ADD_FAILURE records the failure and carries on, which works in a function that returns a
        // value, where an ASSERT would not compile. A status of -1 in the message means that no
        // reply came at all.
        if (!result || result->status != 200) {
            ADD_FAILURE() << path << " on server " << server << ": " << (result ? result->status : -1);
            return {};
        }
        return result->body;
    }
    json PostJson(int server, const std::string& path, const json& body, const std::string& udid)
    {
        // With exceptions off, an empty or malformed reply becomes a discarded value, for which
        // contains() is false. An exception leaving a worker thread would end the whole test
        // binary.
        return json::parse(Post(server, path, body, udid), nullptr, false);
    }

    /// Runs work(thread) on this many threads at once.
    static void AtOnce(int threads, const std::function<void(int)>& work)
    {
        // Destroying the vector joins each jthread, so AtOnce returns only when all the work is
        // done. Callers rely on this: their lambdas capture locals by reference, and they read the
        // results without the lock afterwards.
        std::vector<std::jthread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back(work, t);
    }

    // Declared before the servers so that it is destroyed after them: the schema or folder must
    // not go while a server still has it open.
    StoreUnderTest store {GetParam()};
    std::vector<std::unique_ptr<ReferenceServer>> servers;
};

TEST_P(SharedStoreServersTest, AnInstallationIsOnePlayerWhicheverServerItReaches)
{
    constexpr int kInstallations = 6;
    constexpr int kThreads = 8;
    std::mutex mutex;
    std::map<std::string, std::set<std::int64_t>> gameIds;
    std::map<std::string, std::set<std::int64_t>> cashIds;
    // All eight threads walk the installations in the same order, so the first requests for a new
    // udid tend to collide, which is when two ids could be handed out.
    AtOnce(kThreads, [&](int thread) {
        for (int i = 0; i < kInstallations; ++i) {
            const std::string udid = "install-" + std::to_string(i);
            const json game = PostJson(thread, "/redpacket/song/get/user", {{"deviceudid", udid}}, udid);
            // The cash login goes to the other server than the game login just before it.
            const json cash = PostJson(thread + 1, "/cash/login/v2", json::object(), udid);
            // Locked only after both replies are in; holding the mutex during the requests would
            // put them in single file and remove the race.
            std::lock_guard lock(mutex);
            if (game.contains("userID"))
                gameIds[udid].insert(game["userID"].get<std::int64_t>());
            if (cash.contains("id"))
                cashIds[udid].insert(cash["id"].get<std::int64_t>());
        }
    });
    // Game ids and cash ids are checked separately; nothing here asks the two kinds to match each
    // other.
    for (const auto* ids : {&gameIds, &cashIds}) {
        ASSERT_EQ(ids->size(), static_cast<std::size_t>(kInstallations));
        std::set<std::int64_t> everyId;
        for (const auto& [udid, seen] : *ids) {
            EXPECT_EQ(seen.size(), 1U) << udid << " got more than one id";
            everyId.insert(seen.begin(), seen.end());
        }
        // Each installation has one id by now, so the union holds six only if all of them differ.
        EXPECT_EQ(everyId.size(), static_cast<std::size_t>(kInstallations)) << "two installations shared an id";
    }
}

TEST_P(SharedStoreServersTest, FurthestLevelsFromEveryServerEndAtTheHighestAndAreCountedOnce)
{
    constexpr int kPlayers = 6;
    std::vector<std::int64_t> ids;
    for (int p = 0; p < kPlayers; ++p) {
        const std::string udid = "walker-" + std::to_string(p);
        ids.push_back(PostJson(p, "/redpacket/song/get/user", {{"deviceudid", udid}}, udid)["userID"].get<std::int64_t>());
    }
    // Both servers take each player's levels at once, one walking up, the other down, each
    // writing its notes as it goes and on its stop.
    AtOnce(kServers, [&](int server) {
        for (int p = 0; p < kPlayers; ++p) {
            const int furthest = 10 + p;
            for (int step = 1; step <= furthest; ++step) {
                const int passed = server == 0 ? step : furthest + 1 - step;
                Post(server, "/redpacket/song/guess/list",
                    {{"userID", ids[static_cast<std::size_t>(p)]}, {"passID", passed + 1}, {"type", 1}, {"passedLevels", passed}},
                    "walker-" + std::to_string(p));
            }
        }
    });
    // A rank list shows what its server has noted; once both have written theirs, either ranks
    // every player by its highest level.
    PostJson(0, "/redpacket/rank", {{"userID", ids[0]}, {"rankType", 1}}, "walker-0");
    for (int p = 0; p < kPlayers; ++p) {
        const json rank = PostJson(1, "/redpacket/rank", {{"userID", ids[static_cast<std::size_t>(p)]}, {"rankType", 1}}, "walker-0");
        EXPECT_EQ(rank["selfRank"], kPlayers - p) << "player " << p;
        EXPECT_EQ(rank["selfParam"], 10.0 + p) << "player " << p;
    }
    for (const auto& server : servers)
        server->Stop();
    ServerDatabase& database = servers.front()->Database();
    for (int p = 0; p < kPlayers; ++p) {
        const auto stored = database.Query("SELECT best_level FROM gs_players WHERE id = ?1", {ids[static_cast<std::size_t>(p)] - 10'000});
        ASSERT_TRUE(stored.Ok());
        EXPECT_EQ(ServerDatabase::FirstInteger(*stored), 10 + p) << "player " << p;
    }
    // The players counted at each value of both lists are the players that have it.
    const auto rows = [&database](std::string_view sql) {
        auto result = database.Query(sql);
        EXPECT_TRUE(result.Ok()) << sql;
        return result.Ok() ? *result : std::vector<ServerDatabase::Row> {};
    };
    EXPECT_EQ(rows("SELECT value, players FROM gs_rank_counts WHERE board = 'all' AND players <> 0 ORDER BY value"),
        rows("SELECT best_level, count(*) FROM gs_players WHERE best_level > 0 GROUP BY best_level ORDER BY best_level"));
    EXPECT_EQ(rows("SELECT board, value, players FROM gs_rank_counts WHERE board <> 'all' AND players <> 0 ORDER BY board, value"),
        rows("SELECT week, gained, count(*) FROM gs_week WHERE gained > 0 GROUP BY week, gained ORDER BY week, gained"));
}

TEST_P(SharedStoreServersTest, WheelSpinsArrivingTogetherStopAtTheDailyNumber)
{
    constexpr int kThreads = 12;
    std::mutex mutex;
    std::multiset<int> left;
    int refused = 0;
    AtOnce(kThreads, [&](int thread) {
        const std::string reply = Post(thread, "/redpacket/turntable/trigger/v2", json::object(), "spinner");
        std::lock_guard lock(mutex);
        // A refused spin is answered with plain text instead of JSON, so it has to be recognised
        // before parsing.
        if (reply.starts_with("TIP:"))
            ++refused;
        else if (const json spin = json::parse(reply, nullptr, false); spin.contains("surplusTurntableNum"))
            left.insert(spin["surplusTurntableNum"].get<int>());
    });
    // The five spins that succeed must leave 4, 3, 2, 1 and 0. If two servers had worked from the
    // same count, a number would turn up twice; a multiset shows that, a plain set would hide it.
    EXPECT_EQ(left, (std::multiset<int> {0, 1, 2, 3, 4})) << "each spin of the day counted once";
    EXPECT_EQ(refused, kThreads - GameServerRoutes::kSpinsPerDay);
    for (int server = 0; server < kServers; ++server) {
        EXPECT_EQ(PostJson(server, "/cash/login/v2", json::object(), "spinner")["surplusTurntableNum"], 0)
            << "every server's cash login knows the day's spins are used up";
    }
    // A player without a spin still has the full number, so the zeros above belong to the spinner
    // alone.
    EXPECT_EQ(PostJson(1, "/cash/login/v2", json::object(), "never-spun")["surplusTurntableNum"],
        GameServerRoutes::kSpinsPerDay);
}

TEST_P(SharedStoreServersTest, RedPacketsOpenedOnEveryServerAreCreditedOnceAndTheLedgerBalances)
{
    constexpr int kPlayers = 3;
    constexpr int kThreadsPerPlayer = 4;
    constexpr int kRounds = 4;
    std::mutex mutex;
    std::map<std::string, std::int64_t> creditedFen;
    // The offer is made by one server and opened on the next, so the open succeeds only if the
    // offer is in the shared store.
    const auto lookAndOpen = [&](int server, const std::string& udid) {
        PostJson(server, "/cash/look/ad/v2", {{"currentPassedID", -1}}, udid);
        const json opened = PostJson(server + 1, "/cash/cash/v2", json::object(), udid);
        // No amount in the reply means nothing was credited, which is expected when another thread
        // took the packet or the day's offers are gone.
        if (!opened.contains("redMoney"))
            return;
        std::lock_guard lock(mutex);
        // Rounded, not truncated: 0.29 * 100 is 28.999... in a double, and cutting it off would
        // lose a fen.
        creditedFen[udid] += std::llround(opened["redMoney"].get<double>() * CashLedger::kFenPerYuan);
    };
    // Twelve threads serve three players: threads 1, 4, 7 and 10 all act for player-1. Adding the
    // round number makes each thread alternate between the servers.
    AtOnce(kPlayers * kThreadsPerPlayer, [&](int thread) {
        for (int round = 0; round < kRounds; ++round)
            lookAndOpen(thread + round, "player-" + std::to_string(thread % kPlayers));
    });
    // Whatever the race left of the day's offers, one player at a time takes now.
    for (int p = 0; p < kPlayers; ++p) {
        // As many rounds as there are offers in a day, enough even if the race had credited none.
        for (int round = 0; round < kOffersPerDay; ++round)
            lookAndOpen(round, "player-" + std::to_string(p));
        EXPECT_EQ(PostJson(p, "/cash/look/ad/v2", {{"currentPassedID", -1}}, "player-" + std::to_string(p))["hasRedPacket"],
            false) << "the day's offers are used up";
    }
    // The audit covers the whole store, so asking one server is enough to see credits made through
    // both.
    Result<CashLedger::Totals> totals = CashLedger::Audit(servers.front()->Database());
    ASSERT_TRUE(totals.Ok()) << totals.GetError().message;
    EXPECT_EQ(totals->ledgerFen, totals->balanceFen);
    EXPECT_EQ(totals->accounts, kPlayers);
    std::int64_t reported = 0;
    for (int p = 0; p < kPlayers; ++p) {
        const std::string udid = "player-" + std::to_string(p);
        reported += creditedFen[udid];
        const json login = PostJson(p, "/cash/login/v2", json::object(), udid);
        EXPECT_EQ(std::llround(login["sumCash"].get<double>() * CashLedger::kFenPerYuan), creditedFen[udid])
            << udid << ": the balance is what the opens said they credited";
    }
    EXPECT_EQ(reported, totals->ledgerFen);
    // Three players with four offers each make 12 entries. A packet credited twice would exceed
    // this, a lost one would fall short.
    EXPECT_EQ(totals->entries, kPlayers * kOffersPerDay) << "each offer of the day credited once, none past the cap";
}

TEST_P(SharedStoreServersTest, ReportsAndConfigFetchesOnEveryServerAddUpInOnePlace)
{
    const auto event = [](const char* player, const char* name, int level) {
        nlohmann::ordered_json text;
        text["eventName"] = name;
        text["userInfo"] = {{"AndroidID", player}};
        text["parameters"] = {{"LevelId", std::to_string(level)}};
        return text.dump() + std::string(4, '\0');
    };
    // An error report whose stack trace is not text.
    const std::string bytes = std::string("APPIdentifier:x\nTime:t\nErrorCondition:disk full\nErrorStackTrace\n")
        + std::string("\xff\x01\xc3", 3) + std::string(4, '\0');
    const std::vector<std::pair<const char*, std::string>> posts {{"/event", event("a", "SongLevel_Win", 1)},
        {"/event", event("a", "SongLevel_Fail", 2)}, {"/event", event("b", "SongLevel_Win", 1)},
        {"/MusicError", bytes}, {"/MusicError", bytes}};
    for (std::size_t i = 0; i < posts.size(); ++i) {
        httplib::Client client("127.0.0.1", servers[i % kServers]->Port());
        httplib::Result result = client.Post(posts[i].first, posts[i].second, "");
        ASSERT_TRUE(result && result->status == 200) << i;
        ASSERT_TRUE(httplib::Client("127.0.0.1", servers[i % kServers]->Port()).Get("/config/GameConfig.json?version=1.2"));
    }
    const std::int64_t today
        = std::chrono::duration_cast<std::chrono::days>(std::chrono::system_clock::now().time_since_epoch()).count();
    Result<DashboardRoutes::Query> query = DashboardRoutes::ReadQuery({}, today);
    ASSERT_TRUE(query.Ok());
    Result<DashboardRoutes::Figures> figures = DashboardRoutes::Collect(servers.back()->Database(), *query);
    ASSERT_TRUE(figures.Ok()) << figures.GetError().message;
    const auto table = [&figures](std::string_view id) {
        const auto found = std::find_if(figures->tables.begin(), figures->tables.end(), [id](const auto& t) { return t.id == id; });
        return found == figures->tables.end() ? std::vector<std::vector<std::string>> {} : found->rows;
    };
    // Level, installations that got there, passes, fails, their rates, installations that stopped there.
    EXPECT_EQ(table("levels"), (std::vector<std::vector<std::string>> {{"第1关", "2", "2", "0", "100.0%", "0.0%", "1"},
                                   {"第2关", "1", "0", "1", "0.0%", "100.0%", "1"}}));
    const auto errors = table("errors");
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0][0], "disk full");
    EXPECT_EQ(errors[0][1], "2");

    std::ostringstream dumped;
    ASSERT_TRUE(ReportRoutes::DumpEvents(servers.front()->Database(), dumped).Ok());
    const std::string lines = dumped.str();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<long>(posts.size()));
    Result<std::vector<ServerDatabase::Row>> raw
        = servers.front()->Database().Query("SELECT body FROM reports WHERE path = '/MusicError' ORDER BY id LIMIT 1");
    ASSERT_TRUE(raw.Ok() && raw->size() == 1U);
    EXPECT_EQ((*raw)[0][0], ServerDatabase::Value {bytes}) << "a report's bytes are kept as they came";
    EXPECT_EQ(ConfigRoutes::FetchCount(servers.front()->Database(), "1.2"), static_cast<std::int64_t>(posts.size()));
}

// Not parameterised, because the rule is checked for the shared PostgreSQL store alone. The
// default options name no key file, and Create must still succeed: the refusal belongs to Start,
// with a message naming the option to set.
TEST(SharedPostgres, ACashServerNeedsTheKeyFileEveryServerShares)
{
    StoreUnderTest store(Backend::Postgres);
    SKIP_UNLESS_AVAILABLE(store);
    ServerOptions options;
    options.port = 0;
    options.database = store.Target();
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    ASSERT_TRUE(server.Ok()) << server.GetError().message;
    (*server)->AddModule(std::make_unique<CashServerRoutes>());
    const Result<void> started = (*server)->Start();
    ASSERT_FALSE(started.Ok()) << "a key of its own would seal what the other servers cannot open";
    EXPECT_NE(started.GetError().message.find("--cash-key-file"), std::string::npos) << started.GetError().message;
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SharedStoreServersTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

} // namespace
