// The bot of the real game executable: it plays through the UI and reports from the game's
// own state, the same way on every run with one seed.

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    int exitCode = -1;
    std::string out;
};

/// Runs the game executable with these arguments (no shell), its log thrown away.
Run RunGame(const std::vector<std::string>& arguments)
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
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    Run run;
    if (spawned != 0) {
        close(pipeEnds[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

nlohmann::json Autoplay(const TempDir& data)
{
    const Run run = RunGame({"--headless", "--autoplay", "20", "--seed", "1", "--fast", "--data-dir", data.Path().string(), "--setting", "Release=false"});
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
        "lives", "hints_left", "frames", "frame_us_median", "frame_us_p99", "peak_rss_kb"};
    std::vector<std::string> keys;
    for (const auto& [key, value] : a.items())
        keys.push_back(key);
    EXPECT_EQ(keys.size(), fields.size());
    for (const std::string& field : fields)
        EXPECT_TRUE(a.contains(field)) << field;
    for (const char* timing : {"frames", "frame_us_median", "frame_us_p99", "peak_rss_kb"}) {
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
    // 1000 coins to start, 20 a passed level, 300 for each refill of lives or hint purchase.
    const int spent = 1000 + 20 * passed - a["coins"].get<int>();
    EXPECT_GE(spent, 0);
    EXPECT_EQ(spent % 300, 0) << spent;
    EXPECT_GE(a["lives"].get<int>(), 0);
    EXPECT_LE(a["lives"].get<int>(), 5);
    EXPECT_GE(a["hints_left"].get<int>(), 0);
}

} // namespace
