// Red packets end to end against the reference server: the served config turns them on, the
// login, answers that ask for one, the first opened for free and the next after a video, the
// credits in the cash ledger; and a game killed between the server's credit and its reply,
// whose balance after the restart is the server's every time.

#include "engine/backend/headless/screen_capture.h"
#include "engine/storage/key_value_store.h"
#include "game/features/level_ads.h"
#include "game/redpacket/red_envelope_manager.h"
#include "game/redpacket/red_envelope_screens.h"
#include "game/shell/ui_manager.h"
#include "game/song/song_manager.h"
#include "server/cash_ledger.h"
#include "server/cash_server_routes.h"
#include "server/config_routes.h"
#include "server/game_server_routes.h"
#include "server/reference_server.h"
#include "tests/support/child_process.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

using namespace std::chrono_literals;

/// songquiz-server in-process with the served config, the game server and a cash server that
/// offers a red packet at every ask.
std::unique_ptr<ReferenceServer> StartServer(CashServerRoutes::Options cash)
{
    ServerOptions options;
    options.port = 0;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    // Checked with EXPECT and a null return, since the fatal assertions of gtest need a function
    // returning void. Callers assert on the pointer.
    EXPECT_TRUE(server.Ok());
    if (!server)
        return nullptr;
    Result<std::unique_ptr<ConfigRoutes>> config
        = ConfigRoutes::Load(SourceDir() / "server" / "data" / "GameConfig.json", options.configPath);
    Result<SongCatalog> catalog = SongCatalog::Generate(GameServerRoutes::DefaultSongsDir());
    EXPECT_TRUE(config.Ok() && catalog.Ok());
    if (!config || !catalog)
        return nullptr;
    (*server)->AddModule(std::move(config.Value()));
    (*server)->AddModule(std::make_unique<GameServerRoutes>(std::move(catalog.Value())));
    // These two replace whatever the caller passed, so a caller's say is in the other fields, such
    // as the seed and afterCredit.
    cash.offerInterval = 0s;
    cash.offersPerDay = 1000;
    (*server)->AddModule(std::make_unique<CashServerRoutes>(std::move(cash)));
    // The modules are all added before the server starts.
    Result<void> started = (*server)->Start();
    EXPECT_TRUE(started.Ok()) << started.GetError().message;
    return started ? std::move(server.Value()) : nullptr;
}

// The server's balance in fen, read from its database, or -1 when the audit fails. It is a total,
// which can stand for one player's money because each test here runs a single installation against
// its own server.
std::int64_t LedgerBalance(ReferenceServer& server)
{
    Result<CashLedger::Totals> totals = CashLedger::Audit(server.Database());
    EXPECT_TRUE(totals.Ok());
    if (!totals)
        return -1;
    EXPECT_EQ(totals->ledgerFen, totals->balanceFen) << "the ledger adds up to the balances";
    return totals->balanceFen;
}

// Rounds, since most amounts have no exact float: 0.29 is held as about 0.28999999, which times
// 100 would be cut to 28 instead of 29.
std::int64_t Fen(float yuan) { return std::llround(static_cast<double>(yuan) * 100); }

// A game and its server in one process, new for each test. The game's conditions are met by
// running its frames, so the tests wait with RunUntil and do not sleep.
class RedPacketsEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        server = StartServer({.seed = 11});
        // Fatal, as the origin is read from the server below; gtest skips the test body when SetUp
        // fails this way.
        ASSERT_TRUE(server);
        TestGame::Options options;
        options.dataDir = folder.Path();
        options.settings.Set("serverHost", server->Origin());
        game = std::make_unique<TestGame>(std::move(options));
    }

    RedEnvelopeManager& RedPackets() { return game->GetGame().RedPackets(); }
    RedEnvelopeScreens& Screens() { return *RedPackets().Screens(); }
    // Gives false when the condition still does not hold after kRealWaitSeconds, so callers assert
    // on the result.
    bool RunUntil(const std::function<bool()>& condition) { return game->Host().RunUntil(condition, kRealWaitSeconds); }
    // A failed tap marks the test as failed but returns from this helper alone; the caller's next
    // steps still run.
    void Tap(const std::string& path)
    {
        Result<void> tapped = game->Tap(path);
        ASSERT_TRUE(tapped.Ok()) << path << ": " << tapped.GetError().message;
    }
    void TapRedPacket(std::string_view node) { Tap("TopBar/RedEnvelope/" + std::string(node)); }
    /// A picture of the screen now, into $SQ_SCREENSHOT_DIR when set (for a person to look at).
    void Shot(const std::string& name)
    {
        const char* chosen = std::getenv("SQ_SCREENSHOT_DIR");
        if (!chosen)
            return;
        Result<std::unique_ptr<ScreenCapture>> capture = ScreenCapture::Create();
        ASSERT_TRUE(capture.Ok()) << capture.GetError().message;
        ASSERT_TRUE((*capture)->Save(game->GetEngine().GetScene(), std::filesystem::path(chosen) / (name + ".png")).Ok());
    }

    /// Opens the level panel and picks the right answer: a check, then the verdict.
    void AnswerRight()
    {
        SongManager& songs = game->GetGame().Songs();
        // The view gives the path to tap and the playing song shows that the level is under way,
        // so both are awaited first.
        ASSERT_TRUE(RunUntil([&] { return songs.View() && songs.Audio().IsPlaying(); }));
        std::string level = songs.View()->Path();
        // Tap takes paths without the root, as in "Panels/MainScene/...", so the five characters
        // of "Root/" are dropped: "Root/A/B" becomes "A/B".
        if (level.starts_with("Root/"))
            level.erase(0, 5);
        Tap(level + "/Answers/Answer" + std::to_string(songs.CurrentAnswer()));
    }

    // Members are destroyed in reverse order: the game first, then the server it talks to, then
    // the folder with its data.
    TempDir folder;
    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<TestGame> game;
};

// Two rounds of the same path: answer, offer, red packet shown at the level end, opening, credit,
// closing, result window, next level. The rounds differ in the video alone.
TEST_F(RedPacketsEndToEnd, AnAnswerAsksTheFirstOpensFreeTheNextAfterAVideoAndBothAreCredited)
{
    ASSERT_TRUE(RunUntil([&] { return RedPackets().IsLoginSuccess(); })) << "the served config starts the client";
    std::vector<std::string> videos;
    // Stands in for the advertisement: it notes the placement and grants the reward at once, so
    // the list's length is the number of videos asked for.
    game->GetGame().Ads().showRewardedVideo = [&videos](std::string_view placement, std::function<void()> onReward) {
        videos.emplace_back(placement);
        onReward();
    };
    Tap("Panels/MainScene/HomePanel/startFillGame");

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        // Taken before the answer, so that the rise checked below belongs to this round's opening.
        const std::int64_t before = RedPackets().GetPlayerMoney();
        AnswerRight();
        ASSERT_TRUE(RunUntil([&] { return RedPackets().IsHaveRedCash(); })) << "the answer's check was offered one";
        if (opening == 1) {
            game->Advance(1.7);
            Shot("red_packet_waiting_on_level");
        }
        ASSERT_TRUE(RunUntil([&] { return Screens().WaitOpenUp(); })) << "the level end shows it";
        game->Advance(2.1);
        Shot("red_packet_wait_open_" + std::to_string(opening));
        EXPECT_FALSE(game->GetGame().Windows().IsShown(WindowType::GameWinWindow)) << "before the result";
        TapRedPacket(RedEnvelopeScreens::kWaitOpenButton);
        ASSERT_TRUE(RunUntil([&] { return Screens().HaveOpenUp(); })) << "credited";
        // Round 1 expects 0 videos and round 2 expects 1, as the list is kept across rounds.
        EXPECT_EQ(videos.size(), static_cast<std::size_t>(opening - 1)) << "only the second needs a video";
        EXPECT_GT(RedPackets().GetPlayerMoney(), before);
        // Compared only after HaveOpenUp, when the credit's reply has reached the game; before
        // that the server may be ahead.
        EXPECT_EQ(RedPackets().GetPlayerMoney(), LedgerBalance(*server)) << "the game shows the server's balance";
        game->Advance(0.6);
        Shot("red_packet_credited_" + std::to_string(opening));
        TapRedPacket(RedEnvelopeScreens::kHaveOpenClose);
        // The result window was still hidden while the red packet waited, and closing the packet
        // is what lets it through.
        ASSERT_TRUE(RunUntil([&] { return game->GetGame().Windows().IsShown(WindowType::GameWinWindow); }));
        game->Advance(1);
        Tap("Windows/GameWinWindow/WindowContent/Next");
        // The next check waits out the new player's interval.
        game->Advance(16);
    }
    // The whole list is compared, so a video in the free round or under another placement fails
    // too.
    EXPECT_EQ(videos, std::vector<std::string> {"OpenRed"});
    EXPECT_EQ(RedPackets().CreditsReceived(), 2);
}

/// Holds each credit's reply back until the test lets it go, counting the credits.
class CreditGate {
public:
    // The amount of one credit and the balance after it, so the balance before it is balanceFen
    // less fen.
    struct Credit {
        std::int64_t fen = 0;
        std::int64_t balanceFen = 0;
    };

    // Called by the server through afterCredit, and blocks that call, and so the reply, until the
    // test releases it. The credit is recorded first, so the test can see it while the reply is
    // held.
    void Hold(std::int64_t fen, std::int64_t balanceFen)
    {
        std::unique_lock lock(mutex);
        credits.push_back({fen, balanceFen});
        changed.notify_all();
        // Waiting gives up the mutex, so Count, At and ReleaseOne work meanwhile. Releases are
        // compared with all credits so far: with 3 credits and 2 releases the third waits, and a
        // third release frees it.
        changed.wait(lock, [&] { return open || released >= credits.size(); });
    }
    void ReleaseOne()
    {
        std::lock_guard lock(mutex);
        ++released;
        changed.notify_all();
    }
    // Opens the gate for good: replies held now and later ones go through, and the credits are
    // still counted.
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Locked because the test polls this while a server call may be adding a credit.
    [[nodiscard]] std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return credits.size();
    }
    // Returns a copy, which stays valid when the list grows; an index past the end throws.
    [[nodiscard]] Credit At(std::size_t index)
    {
        std::lock_guard lock(mutex);
        return credits.at(index);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Credit> credits;
    // Releases since the start, never reset, so that it can be compared with the number of
    // credits.
    std::size_t released = 0;
    bool open = false;
};

// Each round starts the game on the same data folder, waits until the server has credited a red
// packet, kills the game while the reply is held, and compares the stored balance with the
// server's. Every restart's login must therefore bring the credit the killed game missed.
TEST(RedPacketsKilled, AGameKilledBetweenTheCreditAndItsReplyShowsTheServersBalanceAfterEachRestart)
{
    constexpr int kKills = 20;
    // Shared with the server's callback, which holds its own copy, so the gate lives as long as
    // either needs it.
    auto gate = std::make_shared<CreditGate>();
    std::unique_ptr<ReferenceServer> server = StartServer(
        {.seed = 5, .afterCredit = [gate](const std::string&, std::int64_t fen, std::int64_t balance) { gate->Hold(fen, balance); }});
    ASSERT_TRUE(server);
    TempDir data;
    TempDir console;
    const std::string program = (BuildDir() / "bin" / "songquiz").string();
    // The arguments of one run. The data folder is the same each time, which keeps the player and
    // the stored balance from one run to the next; the level count and the seed vary.
    const auto run = [&](int levels, int seed) {
        return std::vector<std::string> {"--headless", "--fast", "--autoplay", std::to_string(levels), "--seed",
            std::to_string(seed), "--data-dir", data.Path().string(), "--setting", "serverHost=" + server->Origin(),
            "--setting", "Release=false"};
    };
    // Reads the balance the last game stored, in fen, and prepares the store for the next one.
    // Call it only between runs, when no game is using the store.
    const auto shownFen = [&] {
        Result<std::unique_ptr<KeyValueStore>> store = KeyValueStore::Open(data / "store.db");
        EXPECT_TRUE(store.Ok());
        if (!store)
            return std::int64_t {-1};
        // The balance is stored under the player's id followed by "PlayerMoney"; with none stored
        // yet it reads as 0.
        const std::string balanceKey = (*store)->GetString("PlayerId") + "PlayerMoney";
        // Every game of this installation opens its next red packet without a video again.
        (*store)->DeleteKey("First_Red_Open");
        return Fen((*store)->GetFloat(balanceKey, 0));
    };

    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        ChildProcess game(program, run(5, kill + 1), console.Path());
        ASSERT_TRUE(game.Started());
        // Round 0 waits for the first credit, round 1 for the second: earlier credits stay in the
        // count.
        ASSERT_TRUE(PollUntil([&] { return gate->Count() > static_cast<std::size_t>(kill); }))
            << "no open reached the server: " << game.ErrorsSoFar().substr(0, 2000);
        // The credit is already made and its reply still held, so the game dies without having
        // heard of it.
        game.Signal(SIGKILL);
        // Waiting for the process to end also makes sure it no longer writes to the store read
        // below.
        EXPECT_EQ(game.Wait(std::chrono::seconds(30)).exitCode, -1) << "killed, not ended";
        // Released only after the game is gone. Releasing sooner could let the reply arrive and
        // the game store the new balance.
        gate->ReleaseOne();
        // If the first two credits were 30 and 50 fen, round 0 would find 0 stored (30 - 30), and
        // round 1 would find 30 (80 - 50), brought by its login.
        const CreditGate::Credit credit = gate->At(static_cast<std::size_t>(kill));
        // The killed game had shown what its login said: the balance before this credit.
        EXPECT_EQ(shownFen(), credit.balanceFen - credit.fen);
    }

    // One more run, to its end: the login brings the last credit, and its own open adds one.
    gate->Open();
    const ChildRun last = RunChild(program, run(1, 99), console.Path());
    ASSERT_TRUE(last.ended);
    // Shows only the last 2000 characters of the errors, where the reason for the exit is
    // likeliest to be.
    EXPECT_EQ(last.exitCode, 0) << last.err.substr(last.err.size() > 2000 ? last.err.size() - 2000 : 0);
    const nlohmann::json summary = nlohmann::json::parse(last.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << last.out;
    EXPECT_EQ(summary["red_packets_opened"], 1);
    // The ledger holds the credits of the killed runs as well, so equality shows that none was
    // lost to the game.
    EXPECT_EQ(summary["cash_fen"].get<std::int64_t>(), LedgerBalance(*server));
    // 20 killed runs and the last one make 21 credits: one a run, none made twice after a restart.
    EXPECT_EQ(gate->Count(), static_cast<std::size_t>(kKills + 1));
}

} // namespace

namespace {

// Unlike the tests above, the intervals reach the server and the game through the config document,
// and the server gets its standard modules. The bot then plays in a process of its own, and its
// printed summary is checked.
TEST(RedPacketsFast, AFastBotRunOfTwentyLevelsOpensSeveralRedPacketsWhenTheConfigsIntervalsAreShort)
{
    // The shipped document with short intervals: the cash server's (which it keeps on real
    // time, and a fast run plays twenty levels in seconds) and the game's (on game time).
    TempDir folder;
    std::ifstream shipped(SourceDir() / "server" / "data" / "GameConfig.json");
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(shipped);
    // Replaces the whole section, so nothing the shipped document may hold there remains.
    document[CashServerRoutes::kConfigSection] = {{"redPacketInterval", 0}, {"redPacketsPerDay", 1000}};
    // Each record is changed, so the short intervals hold whichever one the game is given.
    for (auto& record : document["configs"]) {
        record["redPacketConfig"]["getRedPacketSuccessInterval"] = 10;
        record["redPacketConfig"]["getRedPacketFailInterval"] = 5;
        record["redPacketConfig"]["firstRedPacketInterval"] = 5;
    }
    const std::filesystem::path config = folder.Path() / "GameConfig.json";
    std::ofstream(config) << document.dump(2);

    // Options are parsed from words, as on a command line; port 0 again leaves the choice of port
    // to the system.
    Result<ServerOptions> options = ServerOptions::Parse({"--port", "0", "--config", config.string()});
    ASSERT_TRUE(options.Ok()) << options.GetError().message;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(*options);
    ASSERT_TRUE(server.Ok());
    Result<void> added = AddStandardModules(**server);
    ASSERT_TRUE(added.Ok()) << added.GetError().message;
    ASSERT_TRUE((*server)->Start().Ok());

    const ChildRun run = RunChild((BuildDir() / "bin" / "songquiz").string(),
        {"--headless", "--fast", "--autoplay", "20", "--seed", "3", "--data-dir", (folder.Path() / "data").string(),
            "--setting", "serverHost=" + (*server)->Origin()},
        folder.Path());
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.exitCode, 0) << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
    // The run's standard output must be the summary alone; other text there makes the parse give a
    // discarded value, caught by the next check.
    const nlohmann::json summary = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << run.out;
    EXPECT_EQ(summary["levels_played"], 20);
    // A lower bound, not an exact count: five openings in twenty levels are enough to show that
    // they recur.
    EXPECT_GE(summary["red_packets_opened"].get<int>(), 5);
    EXPECT_EQ(summary["cash_fen"].get<std::int64_t>(), LedgerBalance(**server)) << "the game shows the server's balance";
}

} // namespace
