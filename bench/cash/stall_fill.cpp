// Fills a server's SQLite file for cash/stall_bench.sh: the standard modules' tables, PLAYERS
// players with levels passed (what the rank lists read) and EVENTS stored event reports (what
// the dashboard reads), each stored the way the server stores one that arrives.
//   bench_stall_fill FILE PLAYERS EVENTS

#include "server/reference_server.h"
#include "server/report_routes.h"
#include "server/server_database.h"
#include "server/server_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Rows stored per transaction, so that a large fill does not pay for a commit on each row.
constexpr int kBatch = 10'000;
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
// Days the events are spread over, today being the last.
constexpr int kDays = 30;

// Calls one for 0 to count - 1 in order, at most kBatch calls to a transaction: 25,000 rows go as
// 10,000, 10,000 and 5,000. The first error ends the fill and is printed here, so callers only
// need to return; batches stored before it are not undone here. A count of zero or less stores
// nothing and succeeds.
bool Batched(ServerDatabase& database, int count, const std::function<Result<void>(ServerDatabase::Transaction&, int)>& one)
{
    for (int from = 0; from < count; from += kBatch) {
        Result<void> stored = database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
            for (int i = from; i < std::min(count, from + kBatch); ++i) {
                if (Result<void> done = one(transaction, i); !done)
                    return done;
            }
            return {};
        });
        if (!stored) {
            std::fprintf(stderr, "bench_stall_fill: %s\n", stored.GetError().message.c_str());
            return false;
        }
    }
    return true;
}

// Depends on i alone, so every fill of the same size stores the same texts. Event 41 is
// SongLevel_Win (41 % 5 = 1) from installation 00000001 (41 / 40), labelled UserB because 41 is
// odd, at level 42. Forty events in a row share an installation.
std::string EventText(int i)
{
    static const char* const kNames[] = {"Base_StartGame", "SongLevel_Win", "SongLevel_Fail", "EnterGame", "Uparpu_RewardedVideo_Show"};
    const char* name = kNames[i % std::size(kNames)];
    // Doubled braces are fmt's escape for a literal brace; the single pairs take the arguments in
    // order.
    return fmt::format(R"({{"eventName":"{}","userInfo":{{"identifier":"com.songquiz.game","channelID":"default",)"
                       R"("AndroidID":"{:08x}-0000-4000-8000-000000000000-1767225600000","userLabel":"{}"}},)"
                       R"("parameters":{{"LevelId":"{}","position":"LevelEnd"}},"atadInfoParameters":{{}}}})",
        name, i / 40, i % 2 ? "UserB" : "UserA", 1 + i % 200);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_stall_fill FILE PLAYERS EVENTS\n");
        return 2;
    }
    const int players = std::atoi(argv[2]);
    const int events = std::atoi(argv[3]);
    // The players first, in the table's first form, so that whatever the server keeps beside
    // them is built from them as its schema is brought up to date.
    {
        // This connection lives only in the block, so it is closed before the server opens the
        // same file.
        Result<std::unique_ptr<ServerDatabase>> store = ServerDatabase::Open(argv[1]);
        // An existing table is kept, but udid is unique: filling players into a file that already
        // holds them fails at the first insert.
        if (!store || !(*store)->ExecuteScript("CREATE TABLE IF NOT EXISTS gs_players (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                                   " udid TEXT UNIQUE NOT NULL, song_type INTEGER NOT NULL DEFAULT 0,"
                                                   " best_level INTEGER NOT NULL DEFAULT 0)")) {
            std::fprintf(stderr, "bench_stall_fill: no players table in %s\n", argv[1]);
            return 1;
        }
        const bool filled = Batched(**store, players, [](ServerDatabase::Transaction& transaction, int i) -> Result<void> {
            // Multiplying by 7919, which shares no factor with 3000, scatters the levels: players
            // 0, 1 and 2 get 1, 1920 and 839, and the first 3,000 players take each level from 1
            // to 3000 once.
            Result<std::vector<ServerDatabase::Row>> row = transaction.Query("INSERT INTO gs_players (udid, best_level) VALUES (?1, ?2)",
                {fmt::format("stall-player-{}", i), std::int64_t {1 + (i * 7919) % 3000}});
            return row ? Result<void>() : Result<void>(row.GetError());
        });
        if (!filled)
            return 1;
    }
    ServerOptions options;
    options.port = 0;
    options.database = argv[1];
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    // Has to come before the events: the reports table they go into is not created in this program
    // but comes with the server's modules.
    if (!server || !AddStandardModules(**server) || !(*server)->Start()) {
        std::fprintf(stderr, "bench_stall_fill: the server did not start\n");
        return 1;
    }
    ServerDatabase& database = (*server)->Database();
    // Whole days since the epoch, in UTC. If today is day 20,000, this is 19,971, and the thirty
    // days end with today.
    const std::int64_t firstDay = std::chrono::duration_cast<std::chrono::days>(
        std::chrono::system_clock::now().time_since_epoch()).count() - kDays + 1;
    if (!Batched(database, events, [&](ServerDatabase::Transaction& transaction, int i) -> Result<void> {
            // Neighbouring events fall on successive days, each 7.777 s further into its day:
            // event 31 lands on the second day, 241,087 ms after midnight. The product is taken in
            // 64 bits because it outgrows an int past about 276,000 events.
            const std::int64_t at = (firstDay + i % kDays) * kDayMs + (static_cast<std::int64_t>(i) * 7777) % kDayMs;
            const std::string text = EventText(i);
            // The raw body keeps four zero bytes after the text, while StoreParsed below gets the
            // text without them. The returned id ties the parsed row to this one.
            Result<std::vector<ServerDatabase::Row>> row = transaction.Query(
                "INSERT INTO reports (received_ms, path, headers, body, framing) VALUES (?1, '/event', '{}', ?2, 'short') RETURNING id",
                {at, text + std::string(4, '\0')});
            if (!row)
                return row.GetError();
            return ReportRoutes::StoreParsed(transaction, *ServerDatabase::FirstInteger(*row), at, "/event", text);
        }))
        return 1;
    (*server)->Stop();
    return 0;
}
