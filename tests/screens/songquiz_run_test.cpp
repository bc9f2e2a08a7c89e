/*
 * Runs the built game as a separate process and judges it by its exit code, its error output and
 * the files it leaves. A helper assembles the arguments and environment, starts the child, waits
 * for it to end and then reads its error file. Each test works in a temporary folder of its own,
 * which holds the game's data and everything the run writes. One run has to produce a picture of
 * every screen, the other has to stop with a helpful message when no font is found.
 */
#include "game/shell/window_type.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace {

// The exit code stays -1 when the child could not be started or was ended by a signal, so neither
// passes for a normal exit.
struct ProcessRun {
    int exitCode = -1;
    std::string errors;
};

/// Runs the game's executable with the arguments (no shell) on its built-in levels, reaching
/// no server, extra environment entries over ours, and its error output kept in a file.
ProcessRun RunSongquiz(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
    const std::filesystem::path& errorFile)
{
    // Held until the function returns, so the port stays reserved for the whole life of the child.
    const ReservedPort nowhere;
    std::vector<std::string> argumentTexts {SQ_SONGQUIZ_EXECUTABLE};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    const std::vector<std::string> offline = OfflineGameArguments(nowhere);
    argumentTexts.insert(argumentTexts.end(), offline.begin(), offline.end());
    // The pointers are taken once the list of texts is complete, as a growing vector would move
    // the strings and leave them dangling. The closing null marks the end for posix_spawn.
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts(extraEnvironment);
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        // The key keeps its equals sign, so a name matches as a whole: "FONTCONFIG_FILE=" does not
        // match an entry for "FONTCONFIG_FILE_X=". Entries of ours that are overridden are
        // dropped, so no name appears twice with different values.
        const std::string key = text.substr(0, text.find('=') + 1);
        const bool overridden = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
            [&key](const std::string& extra) { return extra.starts_with(key); });
        if (!overridden)
            environmentTexts.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The error file is emptied first and the normal output is thrown away, so the file holds the
    // errors of this run alone.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ProcessRun run;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after the wait, when the child has written all it will.
    std::ifstream stream(errorFile);
    run.errors.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return run;
}

} // namespace

TEST(SongquizRun, ScreenshotsHoldEveryScreenAndWindow)
{
    TempDir dir;
    const ProcessRun run = RunSongquiz(
        {"--headless", "--fast", "--seed", "3", "--log-level", "warning", "--assets", (BuildDir() / "assets").string(),
            "--data-dir", (dir / "data").string(), "--screenshots", (dir / "shots").string()},
        {}, dir / "errors.txt");
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    // The window names come from the game's own table, so a window type added there is expected
    // here too.
    std::vector<std::string> screens {"Home", "Loading", "MainScene", "SettingPopup", "PictureScene", "ADBubble"};
    for (std::string_view window : kWindowTypeNames)
        screens.emplace_back(window);
    for (const std::string& screen : screens) {
        SCOPED_TRACE(screen);
        SDL_Surface* picture = IMG_Load((dir / "shots" / (screen + ".png")).c_str());
        ASSERT_NE(picture, nullptr) << IMG_GetError();
        EXPECT_EQ(picture->w, 540);
        EXPECT_EQ(picture->h, 960);
        SDL_FreeSurface(picture);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "songquiz.db"))
        << "a screenshot run leaves the player's saved game alone";
}

TEST(SongquizRun, WithoutAChineseFontItSaysWhichPackageToInstall)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "no-fonts");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // child reads it. Fontconfig takes it in place of the system's configuration and finds one
    // empty folder.
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "no-fonts").string()
                                      << "</dir><cachedir>" << (dir / "cache").string() << "</cachedir></fontconfig>\n";
    const ProcessRun run = RunSongquiz(
        {"--headless", "--fast", "--assets", (BuildDir() / "assets").string(), "--data-dir", (dir / "data").string()},
        {"FONTCONFIG_FILE=" + (dir / "fonts.conf").string()}, dir / "errors.txt");
    // Exactly 1 means the game gave up by itself, as a crash would leave -1.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("fonts-wqy-microhei"), std::string::npos) << run.errors;
}
