// The game executable's headless runs as a newcomer starts them: pictures of a bot's run into
// the data folder named, a game server that is not there, a main scene that cannot be built.

#include "engine/storage/key_value_store.h"
#include "tests/support/child_process.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GameRun = ChildRun;

/// Runs the game executable with these arguments (no shell), its output kept in files.
GameRun RunGame(const std::vector<std::string>& arguments)
{
    // Goes out of scope when this returns, so callers read the output from the returned value, not
    // from files.
    TempDir console;
    return RunChild((BuildDir() / "bin" / "songquiz").string(), arguments, console.Path());
}

/// The lines of text that start with prefix.
std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Matches only at the start of a line, so the same words further along a line are not
        // counted.
        if (line.starts_with(prefix))
            lines.push_back(line);
    }
    return lines;
}

} // namespace

// Checks the run from two sides: the summary printed to stdout and the store left on disk must
// agree on levels and coins.
TEST(CommandLine, ScreenshotsOfABotRunGoToTheirFolderAndTheGameToTheDataFolderNamed)
{
    TempDir pictures;
    TempDir data;
    const ReservedPort nowhere;
    std::vector<std::string> arguments {"--headless", "--fast", "--autoplay", "2", "--seed", "1", "--screenshots",
        pictures.Path().string(), "--data-dir", data.Path().string(), "--log-level", "warning"};
    // The returned list lives until the loop ends, so its strings can be moved out.
    for (std::string& argument : OfflineGameArguments(nowhere))
        arguments.push_back(std::move(argument));
    const GameRun run = RunGame(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With exceptions off, bad JSON gives a discarded value, so the next check fails and prints
    // the output. Any other text on stdout would also fail it.
    const nlohmann::json summary = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << run.out;
    // A missing picture makes file_size throw, which ends the test here rather than failing one
    // expectation.
    for (const char* screen : {"Home", "MainScene", "PictureScene", "GameWinWindow"})
        EXPECT_GT(std::filesystem::file_size(pictures / (std::string(screen) + ".png")), 1000U) << screen;

    // Opened only once the run has given its exit code, so this reads what the game left behind.
    Result<std::unique_ptr<KeyValueStore>> store = KeyValueStore::Open(data / "store.db");
    ASSERT_TRUE(store.Ok()) << store.GetError().message;
    EXPECT_EQ((*store)->GetInt("num_Level_Id"), summary["levels_passed"].get<int>());
    EXPECT_EQ((*store)->GetInt("num_coins"), summary["coins"].get<int>());
}

TEST(CommandLine, AGameServerThatIsNotThereIsNamedOnceWithTheWaysOut)
{
    TempDir pictures;
    const ReservedPort nowhere;
    const std::string origin = nowhere.Url();
    const GameRun run = RunGame({"--headless", "--fast", "--seed", "1", "--screenshots", pictures.Path().string(),
        "--setting", "serverHost=" + origin, "--log-level", "error"});
    // Not fatal, so the notice is still checked when the exit code is wrong.
    EXPECT_EQ(run.exitCode, 1) << "the level screens could not be drawn";
    const std::vector<std::string> notices = LinesStartingWith(run.err, "songquiz: cannot reach the game server");
    // Fails for no notice as well as for a repeated one, and must stop the test because notices[0]
    // is read below.
    ASSERT_EQ(notices.size(), 1U) << run.err;
    EXPECT_NE(notices[0].find("at " + origin), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("scripts/play"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("--setting Release=false"), std::string::npos) << notices[0];
    EXPECT_GT(std::filesystem::file_size(pictures / "ServerUnreachable.png"), 1000U)
        << "the loading screen saying so is drawn";
}

TEST(CommandLine, AMainSceneThatCannotBeBuiltEndsAHeadlessRunWithAnError)
{
    TempDir assets;
    // Builds an assets folder that differs from the real one in a single file: everything but
    // Scenes is linked.
    for (const auto& entry : std::filesystem::directory_iterator(BuildDir() / "assets")) {
        if (entry.path().filename() != "Scenes")
            std::filesystem::create_directory_symlink(entry.path(), assets / entry.path().filename());
    }
    // Copied rather than linked, since writing MainScene.json through a link would damage the
    // build's own assets. Without the recursive option, only files directly in Scenes are copied.
    std::filesystem::copy(BuildDir() / "assets" / "Scenes", assets / "Scenes");
    // The temporary stream closes at the end of this statement, so the cut-off JSON is on disk
    // before the game starts.
    std::ofstream(assets / "Scenes" / "MainScene.json") << "{ \"name\": ";
    for (const std::vector<std::string>& flags :
        {std::vector<std::string> {}, std::vector<std::string> {"--autoplay", "1"}}) {
        // Names the pass in failure messages, as both passes share the checks below.
        SCOPED_TRACE(flags.empty() ? "plain" : "autoplay");
        const ReservedPort nowhere;
        std::vector<std::string> arguments {"--headless", "--fast", "--assets", assets.Path().string(), "--log-level",
            "error"};
        for (std::string& argument : OfflineGameArguments(nowhere))
            arguments.push_back(std::move(argument));
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        const GameRun run = RunGame(arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find("MainScene.json"), std::string::npos) << run.err;
        // The summary goes to stdout, so a failed run must leave it empty and report on stderr
        // alone.
        EXPECT_TRUE(run.out.empty()) << "no summary: " << run.out;
    }
}
