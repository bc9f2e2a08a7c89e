/*
 * Runs a real game server over HTTP on a temporary SQLite file and checks that the levels players
 * reach, held in memory as notes, end up in the database and in the rank lists correctly. Requests
 * post a level, a flush or a clean stop moves the notes into gs_players, and the tests then read
 * the row directly or ask for a rank. The fixture owns the file and a fake clock, so several
 * servers can share both, at once or in turn. The tests cover stopping, levels out of order, two
 * servers on one file, failed writes, places against a plain count, and a database with the first
 * schema.
 */
#include "server/game_server_routes.h"
#include "server/reference_server.h"
#include "server/server_database.h"
#include "server/song_catalog.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const std::filesystem::path kSongs = BuildDir() / "assets" / "LocalMusic";
// A day inside a week that began on Monday 2025-12-22, the key the upgrade test stores in gs_week.
constexpr long long kThursday = 1'766'620'800; // 2025-12-25 00:00 UTC
constexpr long long kWeek = 7 * 86'400;

/// A game server on an SQLite file that outlives it; levels are written only when a test says
/// so, on a clean stop and before a rank list.
class Node {
public:
    // The clock is captured by reference, so a test can move time while the server runs; it must
    // outlive the node. Checks here are EXPECT because gtest's ASSERT returns from the function,
    // which a constructor does not allow.
    Node(const std::filesystem::path& file, std::atomic<long long>& seconds)
    {
        ServerOptions options;
        // Port 0 lets the system choose a free port, so two nodes can run at once. The real number
        // is read after Start, when the client is made.
        options.port = 0;
        options.database = file;
        Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(options);
        EXPECT_TRUE(made.Ok());
        server = std::move(made.Value());
        Result<SongCatalog> catalog = SongCatalog::Generate(kSongs);
        EXPECT_TRUE(catalog.Ok());
        GameServerRoutes::Options routesOptions;
        routesOptions.now = [&seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds.load())); };
        routesOptions.levelFlushEvery = std::chrono::milliseconds(0);
        auto module = std::make_unique<GameServerRoutes>(std::move(catalog.Value()), routesOptions);
        // The pointer is taken before ownership moves to the server, since the tests call
        // FlushLevels and NotedLevels on the module directly.
        routes = module.get();
        server->AddModule(std::move(module));
        EXPECT_TRUE(server->Start().Ok());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    }

    json Post(const std::string& path, const json& body)
    {
        // Four zero bytes follow the JSON, so the routes have to accept a body with that tail.
        httplib::Result result = client->Post(("/redpacket" + path).c_str(), body.dump() + std::string(4, '\0'), "");
        EXPECT_TRUE(result && result->status == 200) << path;
        // Parsing does not throw on a malformed reply but gives a discarded value; a failed
        // connection gives null.
        return result ? json::parse(result->body, nullptr, false) : json();
    }
    std::int64_t LogIn(const std::string& udid) { return Post("/song/get/user", {{"deviceudid", udid}})["userID"].get<std::int64_t>(); }
    /// A level request as the game sends it once `passed` levels are behind the player.
    void Reach(std::int64_t player, int passed)
    {
        // The level asked for is one past those finished: with 5 passed, passID is 6. The furthest
        // level is expected to follow passedLevels.
        Post("/song/guess/list", {{"userID", player}, {"passID", passed + 1}, {"type", 1}, {"passedLevels", passed}});
    }
    // Type 1 ranks by furthest level and type 2 by levels gained this week. Asking also writes
    // pending notes, so a test that needs them unwritten must not call this first.
    json Rank(std::int64_t player, int type) { return Post("/rank", {{"userID", player}, {"rankType", type}}); }
    std::int64_t Stored(std::int64_t player)
    {
        // Player numbers on the wire are the row id plus 10'000, so 10'001 is row 1. A missing row
        // gives -1, which differs from the 0 of a player with no level.
        return ServerDatabase::FirstInteger(
            server->Database().Query("SELECT best_level FROM gs_players WHERE id = ?1", {player - 10'000}).Value())
            .value_or(-1);
    }

    std::unique_ptr<ReferenceServer> server;
    GameServerRoutes* routes = nullptr;
    std::unique_ptr<httplib::Client> client;
};

class LevelNotesTest : public testing::Test {
protected:
    TempDir folder;
    // Built from the folder, which therefore has to be declared before it.
    std::filesystem::path file = folder / "game.db";
    std::atomic<long long> seconds {kThursday};

    // Opens the file itself, so it also works after every node has gone.
    std::int64_t StoredIn(std::int64_t player)
    {
        Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open(file);
        EXPECT_TRUE(database.Ok());
        return ServerDatabase::FirstInteger(
            (*database)->Query("SELECT best_level FROM gs_players WHERE id = ?1", {player - 10'000}).Value())
            .value_or(-1);
    }
};

TEST_F(LevelNotesTest, ACleanStopWritesEveryLevelStillInMemory)
{
    std::map<std::int64_t, int> furthest;
    {
        Node node(file, seconds);
        for (int n = 0; n < 5; ++n) {
            const std::int64_t player = node.LogIn("udid-stop-" + std::to_string(n));
            // The last player sends 14 requests, levels 1 to 14, yet must leave a single note
            // holding 14.
            for (int level = 1; level <= 10 + n; ++level)
                node.Reach(player, level);
            furthest[player] = 10 + n;
        }
        ASSERT_EQ(node.routes->NotedLevels(), 5U) << "one note per player";
        node.server->Stop();
        // The module outlives Stop, so its notes can still be counted; zero shows that stopping
        // wrote them out.
        EXPECT_EQ(node.routes->NotedLevels(), 0U);
    }
    for (const auto& [player, level] : furthest)
        EXPECT_EQ(StoredIn(player), level) << player;
}

TEST_F(LevelNotesTest, AnOlderLevelNeverMovesTheFurthestBack)
{
    // Levels in the order they arrive; 0 writes the notes out between two.
    const std::vector<std::pair<std::vector<int>, int>> cases {
        {{5, 3}, 5},
        {{3, 9, 2}, 9},
        {{8, 0, 4, 0}, 8},
        {{8, 0, 8, 1, 0, 12}, 12},
    };
    // One node serves all cases, so each case needs its own player.
    Node node(file, seconds);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::int64_t player = node.LogIn("udid-order-" + std::to_string(n));
        for (const int level : cases[n].first) {
            if (level == 0)
                ASSERT_TRUE(node.routes->FlushLevels().Ok());
            else
                node.Reach(player, level);
        }
        // Writes what came after the last 0. In the fourth case 8 is stored first, 8 and 1 change
        // nothing, and 12 gets in through this call.
        ASSERT_TRUE(node.routes->FlushLevels().Ok());
        EXPECT_EQ(node.Stored(player), cases[n].second) << "case " << n;
    }

    // Another server sharing the database has written a higher level meanwhile: this one's
    // lower note leaves it, and the rank lists still count the player once.
    const std::int64_t shared = node.LogIn("udid-shared");
    // Stays in this node's memory as 20 while the other server works on the same row.
    node.Reach(shared, 20);
    {
        Node other(file, seconds);
        // Written when the inner scope ends and the other node shuts down, before the flush below.
        other.Reach(shared, 50);
    }
    ASSERT_TRUE(node.routes->FlushLevels().Ok());
    EXPECT_EQ(node.Stored(shared), 50);
    // The players of the cases above reached 12 at most, so 50 comes first on both lists.
    const json overall = node.Rank(shared, 1);
    EXPECT_EQ(overall["selfParam"], 50.0);
    EXPECT_EQ(overall["selfRank"], 1);
    EXPECT_EQ(node.Rank(shared, 2)["selfRank"], 1);
}

TEST_F(LevelNotesTest, AFailedWriteKeepsTheLevelsForTheNext)
{
    Node node(file, seconds);
    const std::int64_t a = node.LogIn("udid-fail-a");
    const std::int64_t b = node.LogIn("udid-fail-b");
    node.Reach(a, 7);
    node.Reach(b, 3);
    // The trigger aborts each update of gs_players, making a flush fail while logins already done
    // and reads still work.
    ASSERT_TRUE(node.server->Database()
            .ExecuteScript("CREATE TRIGGER refuse BEFORE UPDATE ON gs_players BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
            .Ok());
    EXPECT_FALSE(node.routes->FlushLevels().Ok());
    EXPECT_EQ(node.routes->NotedLevels(), 2U);
    // Post still expects status 200 with the trigger in place, so noting a level must not depend
    // on updating the table.
    node.Reach(a, 9); // noted on top of the kept one
    EXPECT_FALSE(node.routes->FlushLevels().Ok());
    EXPECT_EQ(node.Stored(a), 0) << "the failed transaction wrote nothing";
    ASSERT_TRUE(node.server->Database().ExecuteScript("DROP TRIGGER refuse;").Ok());
    ASSERT_TRUE(node.routes->FlushLevels().Ok());
    EXPECT_EQ(node.routes->NotedLevels(), 0U);
    // The 9 replaced the kept 7, and the untouched 3 survived two failed flushes.
    EXPECT_EQ(node.Stored(a), 9);
    EXPECT_EQ(node.Stored(b), 3);
}

TEST_F(LevelNotesTest, EveryPlaceIsTheOneCountingAllPlayersWouldGive)
{
    // Players with ties, written in several rounds over two weeks, the last round after the
    // week turned: every player's place and value on both lists against a plain count.
    Node node(file, seconds);
    std::vector<std::int64_t> players;
    for (int n = 0; n < 24; ++n)
        players.push_back(node.LogIn("udid-place-" + std::to_string(n)));
    std::map<std::int64_t, int> best;
    std::map<std::int64_t, int> weekStart; // the furthest level when the player first moved this week
    // Odd salts move every second player and even salts visit all, so some players skip rounds.
    // The rise is 0 to 4 levels. Player 0 rises by 3, 1, 4 and 2, ending at 10; the second week
    // starts from 4, so the weekly gain is 6.
    const auto round = [&](int salt) {
        for (std::size_t n = 0; n < players.size(); n += 1 + (salt % 2)) {
            const int level = best[players[n]] + static_cast<int>((n * 7 + salt * 3) % 5);
            if (level > best[players[n]]) {
                // Must run before best is raised, and just for the first rise of the week, or the
                // starting level would be lost.
                if (!weekStart.contains(players[n]))
                    weekStart[players[n]] = best[players[n]];
                best[players[n]] = level;
                node.Reach(players[n], level);
            }
        }
        ASSERT_TRUE(node.routes->FlushLevels().Ok());
    };
    round(1);
    round(2);
    // Round 2 has flushed, so no note from the old week is pending when the clock moves on.
    seconds += kWeek;
    weekStart.clear();
    round(3);
    round(4);
    // The reference count: one plus everybody with a higher value, or with the same value and a
    // lower player number. No entry or a value of 0 means place 0, unranked.
    const auto placeOf = [&](const std::map<std::int64_t, int>& values, std::int64_t player) {
        const auto mine = values.find(player);
        if (mine == values.end() || mine->second <= 0)
            return 0;
        int place = 1;
        for (const auto& [other, value] : values)
            if (value > mine->second || (value == mine->second && other < player))
                ++place;
        return place;
    };
    std::map<std::int64_t, int> gained;
    for (const auto& [player, start] : weekStart)
        if (best[player] > start)
            gained[player] = best[player] - start;
    for (const std::int64_t player : players) {
        const json overall = node.Rank(player, 1);
        EXPECT_EQ(overall["selfRank"], placeOf(best, player)) << player;
        EXPECT_EQ(overall["selfParam"], static_cast<double>(best[player])) << player;
        const json weekly = node.Rank(player, 2);
        EXPECT_EQ(weekly["selfRank"], placeOf(gained, player)) << player;
        EXPECT_EQ(weekly["selfParam"], static_cast<double>(gained.contains(player) ? gained[player] : 0)) << player;
    }
    const json top = node.Rank(players[0], 1)["rankList"];
    // Round 2 visits everyone, and each player has risen at least once by the end, so best.size()
    // is the number of ranked players.
    ASSERT_EQ(top.size(), std::min<std::size_t>(GameServerRoutes::kRankRows, best.size()));
    EXPECT_TRUE(std::is_sorted(top.begin(), top.end(), [](const json& x, const json& y) { return x["param"] > y["param"]; }));
    EXPECT_EQ(top[0]["param"], static_cast<double>(std::max_element(best.begin(), best.end(), [](auto& x, auto& y) {
        return x.second < y.second;
    })->second));
}

TEST_F(LevelNotesTest, ADatabaseOfTheFirstSchemaIsRankedAsBeforeOnceUpgraded)
{
    {
        // The inner scope closes this handle before the server opens the file.
        Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open(file);
        ASSERT_TRUE(database.Ok());
        // The tables as the first version of the game server made them, with players in them.
        static constexpr ServerDatabase::Migration kFirst[] = {{1, R"(
CREATE TABLE IF NOT EXISTS gs_players (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    udid TEXT UNIQUE NOT NULL,
    song_type INTEGER NOT NULL DEFAULT 0,
    best_level INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS gs_week (
    player INTEGER NOT NULL,
    week TEXT NOT NULL,
    base INTEGER NOT NULL,
    PRIMARY KEY (player, week));
CREATE TABLE IF NOT EXISTS gs_wheel (
    udid TEXT NOT NULL,
    day TEXT NOT NULL,
    spins INTEGER NOT NULL,
    cash REAL NOT NULL,
    PRIMARY KEY (udid, day));
)"}};
        ASSERT_TRUE((*database)->Migrate("game server", kFirst).Ok());
        // The table is new, so the rows get ids 1 to 4 and the players are 10'001 to 10'004.
        ASSERT_TRUE((*database)
                ->ExecuteScript("INSERT INTO gs_players (udid, best_level) VALUES ('a', 30), ('b', 45), ('c', 30), ('d', 0);"
                                "INSERT INTO gs_week (player, week, base) VALUES (1, '2025-12-22', 20), (2, '2025-12-22', 44),"
                                " (3, '2025-12-15', 0);")
                .Ok());
    }
    Node node(file, seconds);
    // Players a and c tie at 30 and the lower number takes place 2. This week a gained 30 - 20 =
    // 10 and b 45 - 44 = 1; c has a base from an earlier week alone, so counts as 0. With level 0,
    // d is unranked.
    const std::vector<std::tuple<std::int64_t, int, int, double>> expected {
        // player, list, place, value
        {10'001, 1, 2, 30}, {10'002, 1, 1, 45}, {10'003, 1, 3, 30}, {10'004, 1, 0, 0},
        {10'001, 2, 1, 10}, {10'002, 2, 2, 1}, {10'003, 2, 0, 0},
    };
    for (const auto& [player, list, place, value] : expected) {
        const json rank = node.Rank(player, list);
        EXPECT_EQ(rank["selfRank"], place) << player << " on list " << list;
        EXPECT_EQ(rank["selfParam"], value) << player << " on list " << list;
    }
    // Progress after the upgrade moves the counts kept for it.
    node.Reach(10'003, 46);
    EXPECT_EQ(node.Rank(10'003, 1)["selfRank"], 1);
    EXPECT_EQ(node.Rank(10'002, 1)["selfRank"], 2);
    EXPECT_EQ(node.Rank(10'001, 1)["selfRank"], 3);
    EXPECT_EQ(node.Rank(10'003, 2)["selfRank"], 1) << "16 gained this week";
}

} // namespace
