// The bot of the real game executable: it plays through the UI and reports from the game's
// own state, the same way on every run with one seed.

#include "server/config_routes.h"
#include "server/game_server_routes.h"
#include "server/reference_server.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    int exitCode = -1;
    std::string out;
};

/// The game executable started with these arguments (no shell), its log written to errorLog
/// (thrown away by default).
struct Spawned {
    pid_t pid = -1;
    int out = -1;
};

Spawned SpawnGame(const std::vector<std::string>& arguments, const std::filesystem::path& errorLog = "/dev/null")
{
    const std::string program = (BuildDir() / "bin" / "songquiz").string();
    std::vector<char*> argv {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Spawned spawned;
    const int status = posix_spawn(&spawned.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (status != 0) {
        close(pipeEnds[0]);
        return {};
    }
    spawned.out = pipeEnds[0];
    return spawned;
}

/// Reads what the game printed until it ends, and its exit code.
Run Finish(const Spawned& spawned)
{
    Run run;
    if (spawned.pid < 0)
        return run;
    char buffer[4096];
    for (ssize_t got; (got = read(spawned.out, buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(got));
    close(spawned.out);
    int status = 0;
    waitpid(spawned.pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

Run RunGame(const std::vector<std::string>& arguments) { return Finish(SpawnGame(arguments)); }

nlohmann::json Autoplay(const TempDir& data)
{
    const ReservedPort nowhere;
    std::vector<std::string> arguments {"--headless", "--autoplay", "20", "--seed", "1", "--fast", "--data-dir",
        data.Path().string()};
    for (std::string& argument : OfflineGameArguments(nowhere))
        arguments.push_back(std::move(argument));
    const Run run = RunGame(arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "one line: " << run.out;
    const nlohmann::json summary = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(summary.is_object()) << run.out;
    return summary;
}

TEST(Autoplay, TwentyLevelsPlayTheSameWayOnEveryRunAndAddUp)
{
    TempDir first;
    TempDir second;
    nlohmann::json a = Autoplay(first);
    nlohmann::json b = Autoplay(second);
    ASSERT_TRUE(a.is_object() && b.is_object());

    const std::vector<std::string> fields {"levels_played", "levels_passed", "wrong_answers", "final_level", "coins",
        "lives", "hints_left", "ads_shown", "rewards_granted", "ad_coins", "frames", "frame_us_median", "frame_us_p99",
        "logic_us_median", "logic_us_p99", "mix_us_median", "mix_us_p99", "peak_rss_kb", "red_packets_opened", "cash_fen",
        "wheel_spins", "wheel_coins", "category_changes"};
    std::vector<std::string> keys;
    for (const auto& [key, value] : a.items())
        keys.push_back(key);
    EXPECT_EQ(keys.size(), fields.size());
    for (const std::string& field : fields)
        EXPECT_TRUE(a.contains(field)) << field;
    // Mixing is a part of each frame, so its median cannot pass the whole frame's.
    EXPECT_LE(a["mix_us_median"].get<double>(), a["frame_us_median"].get<double>());
    for (const char* timing : {"frames", "frame_us_median", "frame_us_p99", "logic_us_median", "logic_us_p99",
             "mix_us_median", "mix_us_p99", "peak_rss_kb"}) {
        EXPECT_GT(a[timing].get<double>(), 0) << timing;
        a.erase(timing);
        b.erase(timing);
    }
    EXPECT_EQ(a, b) << "one seed, one game";

    const int played = a["levels_played"];
    const int passed = a["levels_passed"];
    const int wrong = a["wrong_answers"];
    EXPECT_EQ(played, 20);
    EXPECT_EQ(passed + wrong, played);
    EXPECT_GT(passed, 0);
    EXPECT_GT(wrong, 0) << "the bot misses now and then";
    EXPECT_EQ(a["final_level"].get<int>(), 1 + passed);
    // 1000 coins to start, 20 a passed level, what the ad bubbles and the wheel brought, 300 for
    // each refill of lives or hint purchase.
    const int spent
        = 1000 + 20 * passed + a["ad_coins"].get<int>() + a["wheel_coins"].get<int>() - a["coins"].get<int>();
    EXPECT_GE(spent, 0);
    EXPECT_EQ(spent % 300, 0) << spent;
    EXPECT_GE(a["lives"].get<int>(), 0);
    EXPECT_LE(a["lives"].get<int>(), 5);
    EXPECT_GE(a["hints_left"].get<int>(), 0);
    EXPECT_LE(a["rewards_granted"].get<int>(), a["ads_shown"].get<int>()) << "a reward comes with an ad";
    EXPECT_EQ(a["category_changes"], 1) << "the bot drags the carousel once";
}

/// songquiz-server in-process on 127.0.0.1 with the served config (levels from the game
/// server) and the game server, whose songs go out in pieces `pause` apart; port 0 takes a
/// free one.
std::unique_ptr<ReferenceServer> StartServer(int port = 0, std::chrono::milliseconds pause = {})
{
    ServerOptions options;
    options.port = port;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    EXPECT_TRUE(server.Ok()) << server.GetError().message;
    if (!server)
        return nullptr;
    Result<std::unique_ptr<ConfigRoutes>> config
        = ConfigRoutes::Load(SourceDir() / "server" / "data" / "GameConfig.json", options.configPath);
    EXPECT_TRUE(config.Ok()) << config.GetError().message;
    Result<SongCatalog> catalog = SongCatalog::Generate(GameServerRoutes::DefaultSongsDir());
    EXPECT_TRUE(catalog.Ok()) << catalog.GetError().message;
    if (!config || !catalog)
        return nullptr;
    (*server)->AddModule(std::move(config.Value()));
    GameServerRoutes::Options songs;
    songs.chunkDelay = pause;
    (*server)->AddModule(std::make_unique<GameServerRoutes>(std::move(catalog.Value()), songs));
    Result<void> started = (*server)->Start();
    EXPECT_TRUE(started.Ok()) << started.GetError().message;
    return started ? std::move(server.Value()) : nullptr;
}

std::vector<std::string> ServerLevelsRun(const TempDir& data, int port)
{
    return {"--headless", "--autoplay", "3", "--seed", "1", "--fast", "--data-dir", data.Path().string(), "--setting",
        "serverHost=http://127.0.0.1:" + std::to_string(port)};
}

void ExpectThreeLevels(const Run& run)
{
    EXPECT_EQ(run.exitCode, 0);
    const nlohmann::json summary = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << run.out;
    EXPECT_EQ(summary["levels_played"], 3);
    EXPECT_EQ(summary["final_level"].get<int>(), 1 + summary["levels_passed"].get<int>());
}

TEST(Autoplay, AFastRunPlaysTheServersLevelsWhileTheirSongsDownload)
{
    // A slow line: each song takes a couple of seconds, far more frames than a step's game
    // time would allow if game time ran on meanwhile.
    const std::unique_ptr<ReferenceServer> server = StartServer(0, std::chrono::milliseconds(300));
    ASSERT_TRUE(server);
    TempDir data;
    ExpectThreeLevels(RunGame(ServerLevelsRun(data, server->Port())));
    EXPECT_FALSE(std::filesystem::is_empty(data.Path() / "Music")) << "the songs came from the server";
}

TEST(Autoplay, AFastRunWaitsForAServerThatComesUpLate)
{
    int port = 0;
    {
        const std::unique_ptr<ReferenceServer> probe = StartServer();
        ASSERT_TRUE(probe);
        port = probe->Port();
    }
    TempDir data;
    TempDir logs;
    const std::filesystem::path errors = logs / "stderr.log";
    const Spawned game = SpawnGame(ServerLevelsRun(data, port), errors);
    ASSERT_GT(game.pid, 0);
    // The run starts in an outage: the server comes up once the game has found it unreachable.
    EXPECT_TRUE(PollUntil([&] {
        std::ifstream in(errors);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str().find("cannot reach the game server") != std::string::npos;
    })) << "the game never told of the outage";
    const std::unique_ptr<ReferenceServer> server = StartServer(port);
    ASSERT_TRUE(server);
    ExpectThreeLevels(Finish(game));
}

} // namespace
