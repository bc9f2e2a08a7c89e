/*
 * Runs the built game as a separate process and judges it by its console, its exit code and the
 * store it leaves behind. GameProcess starts it with posix_spawn, with standard output and
 * standard error going into one pipe. WaitForOutput and Wait both read that pipe through ReadSome
 * and gather the text in one string for Output. A test must check Started before it waits or
 * signals, and the destructor kills a game that is still running.
 */
#include "engine/storage/key_value_store.h"
#include "tests/desktop/xvfb_display.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

/// The game's executable run as a player runs it, its console read through a pipe.
class GameProcess {
public:
    /// environment holds NAME=value entries put over (or, with an empty value, taken out of)
    /// this process's environment.
    GameProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
    {
        std::vector<std::string> argv {(BuildDir() / "bin" / "songquiz").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // No game server runs beside these tests: play the built-in levels and reach no server.
        const std::vector<std::string> offline = OfflineGameArguments(nowhere);
        argv.insert(argv.end(), offline.begin(), offline.end());
        std::vector<std::string> env = MergedEnvironment(environment);
        int output[2];
        // Leaves pid and reader at -1, so Started says false and the destructor has nothing to do.
        if (pipe(output) != 0)
            return;
        // The child must not inherit the reading end, or it would itself keep its console pipe
        // open for reading.
        fcntl(output[0], F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        std::vector<char*> argp = Pointers(argv);
        std::vector<char*> envp = Pointers(env);
        // posix_spawn returns an error number and may leave pid unspecified, so it is reset. The
        // path is used as given, without a search of PATH.
        if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Only the child may hold the writing end now; with this copy open, read would never
        // report the end of the output.
        close(output[1]);
        reader = output[0];
    }

    ~GameProcess()
    {
        // Once waitpid has collected the child its number may belong to another process, so it
        // must not be signalled again.
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (reader >= 0)
            close(reader);
    }

    [[nodiscard]] bool Started() const { return pid > 0; }

    /// Reads the console until a line holds text; false when the process ends or the time
    /// runs out first.
    bool WaitForOutput(std::string_view text, std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Searches everything read so far, so text that came before this call or was split between
        // two reads is found too.
        while (output.find(text) == std::string::npos) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count())))
                return false;
        }
        return true;
    }

    /// Waits for the process to end (killing it after the timeout) and returns its exit code,
    /// or -1 when it did not exit by itself.
    int Wait(std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        // With WNOHANG, 0 means the process is still running.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                exited = true;
                return -1;
            }
            // Doubles as the pause between checks and keeps the pipe from filling up, which would
            // block the game in a write and stop it from ending.
            ReadSome(20);
        }
        exited = true;
        // Collects what was written just before the end; with no timeout, ReadSome returns false
        // as soon as the pipe is empty or closed.
        while (ReadSome(0)) { }
        // A process ended by a signal, such as a crash, gives -1 and so matches neither 0 nor 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Only for a started process that has not been waited for: with pid -1, kill would signal
    // every process this one may signal.
    void Signal(int signal) const { kill(pid, signal); }
    [[nodiscard]] const std::string& Output() const { return output; }

private:
    static std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes)
    {
        std::vector<std::string> result;
        const auto changed = [&](std::string_view entry) {
            for (const std::string& change : changes) {
                // The name keeps its "=", so "DISPLAY=" matches neither "WAYLAND_DISPLAY=:0" nor a
                // longer name beginning with DISPLAY. Every change must hold an "=": without one
                // the name is empty and matches every variable.
                const std::string name = change.substr(0, change.find('=') + 1);
                if (entry.substr(0, name.size()) == name)
                    return true;
            }
            return false;
        };
        for (char** entry = environ; *entry; ++entry) {
            if (!changed(*entry))
                result.emplace_back(*entry);
        }
        for (const std::string& change : changes) {
            // "DISPLAY=" only removes the inherited entry, while "DISPLAY=:99" is added in its
            // place.
            if (change.back() != '=')
                result.push_back(change);
        }
        return result;
    }

    // The array that posix_spawn expects, closed by a null pointer. It points into texts, which
    // must stay alive and unchanged until the spawn is done.
    static std::vector<char*> Pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    // Reads at most one block. True means it is worth calling again: text came, or a wait ran out
    // while the process had not been collected. False means the pipe is closed, or nothing was
    // there after the process ended or with a zero timeout.
    bool ReadSome(int timeoutMilliseconds)
    {
        pollfd waiting {reader, POLLIN, 0};
        if (poll(&waiting, 1, timeoutMilliseconds) <= 0)
            return timeoutMilliseconds > 0 && !exited;
        char buffer[4096];
        const ssize_t got = read(reader, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    ReservedPort nowhere; // where the game's servers are said to be, while it runs
    pid_t pid = -1;
    int reader = -1;
    // Set once waitpid has collected the process.
    bool exited = false;
    std::string output;
};

std::vector<std::string> GameArguments(const TempDir& data)
{
    return {"--data-dir", data.Path().string(), "--assets", (BuildDir() / "assets").string(), "--seed", "3"};
}

} // namespace

TEST(SongquizProcess, WithoutADisplayItSuggestsHeadless)
{
    TempDir data;
    // Both variables are taken out, so neither an X11 nor a Wayland display can be found even when
    // the tests run on a desktop.
    GameProcess game(GameArguments(data), {"DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_TRUE(game.Started());
    EXPECT_EQ(game.Wait(std::chrono::seconds(60)), 1);
    EXPECT_NE(game.Output().find("no display"), std::string::npos) << game.Output();
    EXPECT_NE(game.Output().find("--headless"), std::string::npos) << game.Output();
}

TEST(SongquizProcess, ClosingTheWindowEndsTheRunWithTheStoreWritten)
{
    std::string whyNot;
    std::unique_ptr<XvfbDisplay> display = XvfbDisplay::Start(whyNot);
    if (!display)
        GTEST_SKIP() << "no virtual display for the window: " << whyNot;
    TempDir data;
    {
        std::vector<std::string> arguments = GameArguments(data);
        arguments.insert(arguments.end(), {"--window", "360x640"});
        // SDL's dummy audio driver makes the run independent of a sound card.
        GameProcess game(arguments, {"DISPLAY=" + display->Name(), "SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(game.Started());
        // By the first frame SDL has its signal handler in place; an earlier SIGTERM could end the
        // process outright and Wait would return -1.
        ASSERT_TRUE(game.WaitForOutput("first frame presented", std::chrono::seconds(60))) << game.Output();
        // What the desktop does when the player closes the window or logs out: SDL turns the
        // request into a close of the window.
        game.Signal(SIGTERM);
        EXPECT_EQ(game.Wait(std::chrono::seconds(60)), 0) << game.Output();
        EXPECT_NE(game.Output().find("window closed"), std::string::npos) << game.Output();
        EXPECT_NE(game.Output().find("window: 360x640"), std::string::npos) << game.Output();
    }
    // Opened after the process has ended, so this sees what really reached the disk and not what
    // the game still had in memory.
    Result<std::unique_ptr<KeyValueStore>> store = KeyValueStore::Open(data / "store.db");
    ASSERT_TRUE(store.Ok()) << store.GetError().message;
    EXPECT_TRUE((*store)->HasKey("num_lives")) << "the first launch's keys reached the file";
    EXPECT_EQ((*store)->GetInt("num_lives"), 5);
}
