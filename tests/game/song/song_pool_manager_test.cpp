/*
 * Drives a SongPoolManager against a fake game server and a hand-advanced game clock, checking
 * which levels it asks for, which replies it keeps and when it tries again. A test logs in at a
 * level, reads the requests the server recorded, feeds replies back and inspects two queues: level
 * data, filled as soon as a reply arrives, and decoded songs, which come later from the game's
 * song cache. Taking a level's data moves the window on and asks for the next level. Reading the
 * recorded level requests also empties them, so a check sees just what was sent since the last
 * one.
 */
#include "game/song/song_pool_manager.h"

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "game/net/game_server_records.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/song/song_data_manager.h"
#include "tests/game/song/fake_game_server.h"
#include "tests/support/game/test_game.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using nlohmann::json;

/// A pool of its own on a whole game (its main, cache, routines and frames), logged in at a
/// level, with levels served by a fake server whose songs are packaged ones.
class PoolTest : public testing::Test {
protected:
    // Release is switched on before the pool is built because the server path depends on it: with
    // it off, a category change is applied locally and nothing is sent. PlayId is the userID that
    // the requests carry.
    PoolTest()
    {
        TestGame::Options options;
        options.runStart = false;
        game = std::make_unique<TestGame>(std::move(options));
        Game& shell = game->GetGame();
        shell.Constants().Release = true;
        shell.Constants().PlayId = 10001;
        pool = std::make_unique<SongPoolManager>(SongPoolManager::Services {
            server, shell.SongCache(), shell.Constants(), shell.GetMain(), game->GetEngine().Routines(), game->GetEngine().Loop()});
    }

    Main& GetMain() { return game->GetGame().GetMain(); }
    // Level and category are set before Init because the first requests carry both; the frame
    // afterwards gives the pool a turn before the test looks at the server.
    void LogInAt(int level, int type = 0)
    {
        GetMain().reallevelId = level;
        GetMain().currentSongType = type;
        pool->Init();
        game->Host().Frame();
    }
    /// A level reply whose song is the packaged song 1 of its category.
    static json LevelReply(int passID, int type = 0)
    {
        return json {{"passID", passID}, {"index", 1}, {"names", {"a", "b", "c"}}, {"url", "local"}, {"type", type}};
    }
    void Answer(int passID, int type = 0) { server.Reply("GCData_Song_Guess_List", LevelReply(passID, type)); }
    /// Waits in real time for the cache's downloads and decoding, running frames that take no
    /// game time: the pool's own timers (a level asked for again after 5 s) stand still however
    /// long the machine takes.
    bool WaitFor(const std::function<bool()>& condition)
    {
        return PollUntil(condition, [this] { game->Host().Frame(0); });
    }
    bool WaitForSongs(std::size_t count)
    {
        return WaitFor([&] { return pool->Songs().size() >= count; });
    }

    // Members are destroyed in reverse order, so the pool goes first, while the game and the
    // server it was given still exist. Keep the pool last.
    FakeGameServer server;
    std::unique_ptr<TestGame> game;
    std::unique_ptr<SongPoolManager> pool;
};

using Requests = std::vector<std::pair<int, int>>;

// At level 7 the window is 7 and 8. Answering 7 leaves 8 as the only id in CacheId, the levels
// asked for but not answered. Taking 7 slides the window, so 9 is asked for while 8 is still
// outstanding and is not repeated.
TEST_F(PoolTest, TheWindowIsAskedForOnceAndFollowsThePlayer)
{
    LogInAt(7);
    EXPECT_EQ(server.TakeLevelRequests(), (Requests {{7, 0}, {8, 0}}));
    game->Host().Frame();
    EXPECT_TRUE(server.TakeLevelRequests().empty()) << "once per run";

    // Songs named after the reply's category and level ("0_7"); packaged ones here.
    server.Reply("GCData_Song_Guess_List",
        json {{"passID", 7}, {"index", 2}, {"names", {"a", "b", "c"}}, {"url", "local"}, {"type", 0}});
    EXPECT_TRUE(pool->HasLevelData(7));
    EXPECT_EQ(pool->CacheId(), std::vector<int> {8});
    ASSERT_TRUE(WaitForSongs(1));
    EXPECT_EQ(pool->Songs()[0].songName, "0_7");

    // Asking for a level that is not queued must have no side effect: if it moved the window, a
    // request would show up in the next check.
    EXPECT_FALSE(pool->GetLevelData(5)) << "nothing queued for 5";
    EXPECT_TRUE(server.TakeLevelRequests().empty()) << "and nothing asked";
    const auto taken = pool->GetLevelData(7);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->index, 2);
    EXPECT_EQ(server.TakeLevelRequests(), (Requests {{9, 0}}));
    // Level data and song are taken separately: GetLevelData(7) left the decoded song in place,
    // and this call removes it, which empties the song queue.
    EXPECT_TRUE(pool->GetSongData(7));
    EXPECT_FALSE(pool->HasSong());
}

TEST_F(PoolTest, EveryLevelAskedForCarriesTheLevelsPassedNotTheLevelAskedFor)
{
    GetMain().levelId = 6;
    LogInAt(7);
    // Collects the passedLevels value of each level request sent since the last call, then clears
    // the record so that counts from different phases do not mix.
    const auto passed = [this] {
        std::vector<int> counts;
        for (const FakeGameServer::Sent& request : server.sent) {
            if (request.type == "CGData_Song_Guess_List")
                counts.push_back(request.body["passedLevels"].get<int>());
        }
        server.sent.clear();
        return counts;
    };
    EXPECT_EQ(passed(), (std::vector<int> {6, 6})) << "levels 7 and 8 are asked for with 6 passed";
    Answer(7);
    ASSERT_TRUE(pool->GetLevelData(7));
    EXPECT_EQ(passed(), std::vector<int> {6}) << "level 9 too, while 7 is played";
    GetMain().NextLevel();
    game->Advance(5.1); // the unanswered levels are asked for again
    // How many requests the retry makes is left open; what matters is that they all carry 7. The
    // count is read when a request is sent, so a level first asked for with 6 passed is asked for
    // again with 7.
    const std::vector<int> after = passed();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after, std::vector<int>(after.size(), 7)) << "with the level just passed";
}

TEST_F(PoolTest, UnansweredLevelsAreAskedAgainEvery5SecondsUntilThePlayerPassesThem)
{
    LogInAt(7);
    Answer(7);
    server.TakeLevelRequests();

    // 4.9 s is just short of the 5 s interval and the further 0.2 s brings the total to 5.1 s, so
    // exactly one retry falls due. Level 7 was answered and is not part of it.
    game->Advance(4.9);
    EXPECT_TRUE(server.TakeLevelRequests().empty());
    game->Advance(0.2);
    EXPECT_EQ(server.TakeLevelRequests(), (Requests {{8, 0}}));

    // With the player on 9, level 8 lies behind. The next retry pass has to drop it from CacheId
    // rather than send it again.
    GetMain().reallevelId = 9;
    game->Advance(5);
    EXPECT_TRUE(server.TakeLevelRequests().empty());
    EXPECT_TRUE(pool->CacheId().empty()) << "the outdated 8 is dropped";
}

TEST_F(PoolTest, ALevelTheServerDoesNotHaveEndsItsCatalogueInsteadOfBeingAskedForever)
{
    int ended = 0;
    pool->SetCatalogueEnded([&] { ++ended; });
    LogInAt(7);
    server.TakeLevelRequests();
    // A not-found reply echoes the request's body, so the pool can tell which level and which
    // category it is about.
    const auto missing = [&](int passID, int type) {
        server.NotFound("GCData_Song_Guess_List", json {{"userID", 10001}, {"passID", passID}, {"type", type}});
    };

    missing(8, 2); // of a category left since: says nothing of this one
    EXPECT_FALSE(pool->CatalogueEnd());
    // The first missing level of the current category becomes the catalogue's end and stops being
    // awaited, which leaves just 7 outstanding.
    missing(8, 0);
    EXPECT_EQ(pool->CatalogueEnd(), 8);
    EXPECT_EQ(pool->CacheId(), std::vector<int> {7});

    Answer(7);
    ASSERT_TRUE(pool->GetLevelData(7));
    // Taking level 7 would normally ask for 9, and 12 s covers two retry intervals, so silence
    // here shows that the end blocks new requests as well as repeated ones.
    game->Advance(12);
    EXPECT_TRUE(server.TakeLevelRequests().empty()) << "neither 8 nor 9 is asked for again";
    EXPECT_EQ(ended, 0) << "level 7 still plays";

    // The callback waits until the player reaches the missing level itself, here 8. The following
    // 6 s are longer than a retry interval and show that it does not fire again.
    GetMain().reallevelId = 8;
    game->Advance(1);
    EXPECT_EQ(ended, 1);
    game->Advance(6);
    EXPECT_EQ(ended, 1) << "told once";
    EXPECT_TRUE(server.TakeLevelRequests().empty());
}

TEST_F(PoolTest, NothingPastTheLastLevelIsAskedForAndPassingItEndsTheServersLevels)
{
    int ended = 0;
    pool->SetCatalogueEnded([&] { ++ended; });
    // The window is cut at the last level, so one request goes out where two would elsewhere.
    // Reaching the level is not the end; the callback fires once the player stands one past it.
    LogInAt(GameplayConstants::kLastLevel);
    EXPECT_EQ(server.TakeLevelRequests(), (Requests {{GameplayConstants::kLastLevel, 0}}));
    game->Advance(6);
    EXPECT_EQ(server.TakeLevelRequests(), (Requests {{GameplayConstants::kLastLevel, 0}})) << "asked again, alone";
    EXPECT_EQ(ended, 0);

    GetMain().reallevelId = GameplayConstants::kLastLevel + 1;
    game->Advance(1);
    EXPECT_EQ(ended, 1);
}

TEST_F(PoolTest, AConfirmedCategoryChangeRestartsTheWindowOneLevelAhead)
{
    LogInAt(7);
    Answer(7);
    Answer(8);
    ASSERT_TRUE(WaitForSongs(2));
    ASSERT_TRUE(pool->GetLevelData(7)); // the song level took level 7
    ASSERT_TRUE(pool->GetSongData(7));
    server.TakeLevelRequests();

    // This call just sends the request. The category, the queues and the window stay as they are
    // until the server confirms with result true.
    pool->Song_Change_Type(3);
    ASSERT_EQ(server.sent.size(), 1U);
    EXPECT_EQ(server.sent[0].type, "CGData_Song_Change_Type");
    EXPECT_EQ(server.sent[0].body, (json {{"userID", 10001}, {"type", 3}}));
    server.sent.clear();
    server.Reply("GCData_Song_Change_Type", json {{"result", true}, {"currentSongType", 3}});

    EXPECT_EQ(GetMain().currentSongType, 3);
    // Level 7 is already being played with its old data, so the restarted window begins at 8. Both
    // queues are emptied because they hold songs of the old category.
    EXPECT_EQ(server.TakeLevelRequests(), (Requests {{8, 3}, {9, 3}}));
    EXPECT_FALSE(pool->HasLevelData());
    EXPECT_FALSE(pool->HasSong());
}

TEST_F(PoolTest, ACategoryChangeBeforeTheCurrentLevelIsTakenAsksForItAgain)
{
    LogInAt(7);
    Answer(7); // queued, but the song level has not taken it
    server.TakeLevelRequests();

    server.Reply("GCData_Song_Change_Type", json {{"result", true}, {"currentSongType", 2}});
    // Nobody has taken level 7 yet, so its queued data is thrown away and 7 is asked for again in
    // the new category, along with 8 and 9.
    EXPECT_EQ(server.TakeLevelRequests(), (Requests {{7, 2}, {8, 2}, {9, 2}}));

    // The old category's song of level 7, still decoding, does not come back as level 7's.
    ASSERT_TRUE(WaitFor([&] { return game->GetGame().SongCache().Pending() == 0; }));
    EXPECT_FALSE(pool->HasSong());
}

TEST_F(PoolTest, AConfirmedCategoryThatIsNoCategoryIsIgnored)
{
    LogInAt(7);
    server.TakeLevelRequests();
    // The values just outside the range on either side: 3 is accepted in an earlier test, 4 is
    // not.
    for (const int value : {-1, 4}) {
        SCOPED_TRACE(value);
        server.Reply("GCData_Song_Change_Type", json {{"result", true}, {"currentSongType", value}});
        EXPECT_EQ(GetMain().currentSongType, 0);
        EXPECT_TRUE(server.TakeLevelRequests().empty()) << "the window is not restarted";
    }
}

TEST_F(PoolTest, ARefusedChangeChangesNothingAndBuiltInLevelsChangeAtOnce)
{
    LogInAt(7);
    server.TakeLevelRequests();
    server.Reply("GCData_Song_Change_Type", json {{"result", false}, {"currentSongType", 1}});
    EXPECT_EQ(GetMain().currentSongType, 0);
    EXPECT_TRUE(server.TakeLevelRequests().empty());

    // Without Release there is no server to confirm, so the same call sets the category in Main
    // and in the constants itself and runs the callback once.
    game->GetGame().Constants().Release = false;
    int refreshed = 0;
    pool->SetCategoryChanged([&] { ++refreshed; });
    pool->Song_Change_Type(2);
    EXPECT_TRUE(server.sent.empty());
    EXPECT_EQ(GetMain().currentSongType, 2);
    EXPECT_EQ(game->GetGame().Constants().changeSongType, 2);
    EXPECT_EQ(refreshed, 1);
}

TEST_F(PoolTest, AFailedSongIsAskedAgainAfterADelayThatDoubles)
{
    LogInAt(7);
    LogCapture log;
    // Nothing listens on port 1: each download fails at once.
    server.Reply("GCData_Song_Guess_List",
        json {{"passID", 7}, {"index", 0}, {"names", {"a", "b", "c"}}, {"url", "http://127.0.0.1:1/7.mp3"}, {"type", 0}});
    SongDataManager& cache = game->GetGame().SongCache();
    // Counts the failures logged for level 7 of category 0, whose song is named "0_7".
    const auto failures = [&log] {
        std::size_t count = 0;
        for (const LogCapture::Line& line : log.Lines())
            count += line.message.find("0_7: load failed") != std::string::npos ? 1 : 0;
        return count;
    };
    std::size_t attempt = 1;
    for (const double delay : {1.0, 2.0, 4.0}) {
        SCOPED_TRACE(delay);
        // Both conditions are needed: the failure is logged and the cache is idle, so the delay
        // has begun. Waiting takes no game time, so the advances below measure the delay from its
        // start.
        ASSERT_TRUE(WaitFor([&] { return failures() == attempt && cache.Pending() == 0; }));
        game->Advance(delay - 0.1);
        EXPECT_EQ(cache.Pending(), 0U) << "not asked again yet";
        EXPECT_EQ(failures(), attempt);
        // 0.1 s short of the delay nothing happens; another 0.15 s takes it 0.05 s past. For the
        // second failure that is 1.9 s and then 2.05 s against a delay of 2 s.
        game->Advance(0.15);
        // The new attempt may already have failed too: a refused connection answers at once.
        EXPECT_TRUE(cache.Pending() == 1U || failures() == attempt + 1) << "asked again";
        ++attempt;
    }
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "0_7: load failed (3 in a row); asking again in 4 s"));
}

} // namespace

namespace {

TEST_F(PoolTest, RepeatedRepliesKeepOneEntryAndOneDecodedSongALevel)
{
    LogInAt(7);
    SongDataManager& cache = game->GetGame().SongCache();
    Answer(7);
    Answer(7); // a resend answered twice while the first song still decodes
    // The first reply's load has not finished, so the second must be recognised by its level, not
    // by looking for a finished song.
    EXPECT_EQ(cache.Pending(), 1U) << "one load for the level";
    ASSERT_TRUE(WaitForSongs(1));
    Answer(7);
    Answer(8);
    Answer(8);
    ASSERT_TRUE(WaitForSongs(2));
    ASSERT_TRUE(WaitFor([&] { return cache.Pending() == 0; }));
    ASSERT_EQ(pool->LevelQueue().size(), 2U);
    EXPECT_EQ(pool->LevelQueue()[0].passID, 7);
    EXPECT_EQ(pool->LevelQueue()[1].passID, 8);
    ASSERT_EQ(pool->Songs().size(), 2U);
    EXPECT_EQ(pool->Songs()[0].passID, 7);
    EXPECT_EQ(pool->Songs()[1].passID, 8);

    // Levels behind the player or never asked for are not kept; passed ones leave the queues.
    Answer(5);
    Answer(7 + SongPoolManager::limit + 1);
    EXPECT_EQ(pool->LevelQueue().size(), 2U);
    EXPECT_EQ(cache.Pending(), 0U);
    GetMain().reallevelId = 8;
    Answer(9);
    // Two songs, 7 and 8, are already queued, so the size alone would pass at once. The idle cache
    // is what makes this wait for song 9; song 7 has left by then because the player is on 8.
    ASSERT_TRUE(WaitFor([&] { return cache.Pending() == 0 && pool->Songs().size() >= 2; }));
    std::vector<int> songs;
    for (const Song& song : pool->Songs())
        songs.push_back(song.passID);
    EXPECT_EQ(songs, (std::vector<int> {8, 9}));
}

TEST_F(PoolTest, AFailingSongIsNotAskedAgainOnceItsLevelIsPassed)
{
    LogInAt(7);
    LogCapture log;
    server.Reply("GCData_Song_Guess_List",
        json {{"passID", 7}, {"index", 0}, {"names", {"a", "b", "c"}}, {"url", "http://127.0.0.1:1/7.mp3"}, {"type", 0}});
    SongDataManager& cache = game->GetGame().SongCache();
    ASSERT_TRUE(WaitFor([&] { return log.Contains(LogLevel::Warning, "0_7: load failed (1 in a row)"); }));
    // A song between attempts still counts as loading in the pool, although the cache has nothing
    // to do for it.
    EXPECT_EQ(pool->SongsLoading(), 1U) << "a retry is waiting";
    GetMain().reallevelId = 8;
    // Twice the longest delay is more than any pending retry could wait, so a retry that survived
    // the level change would have run by now.
    game->Advance(SongPoolManager::kLongestRetrySeconds * 2);
    EXPECT_EQ(cache.Pending(), 0U);
    EXPECT_EQ(pool->SongsLoading(), 0U);
    EXPECT_FALSE(log.Contains(LogLevel::Warning, "0_7: load failed (2 in a row)"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "0_7: its level is no longer wanted"));
}

} // namespace
