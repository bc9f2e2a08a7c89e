/*
 * Starts a private Xvfb server and points this process's DISPLAY at it for as long as the object
 * lives. Start spawns the server, waits for its display number on a pipe and only then builds the
 * object; on failure it returns null with the reason in whyNot. The destructor puts the old
 * DISPLAY back, then stops and reaps the server. DISPLAY belongs to the whole process, so
 * overlapping objects must be destroyed in reverse order of their start.
 */
#include "tests/desktop/xvfb_display.h"

#include "tests/support/wait.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

/// Reads the display number the server writes once it is ready; empty on a timeout or when
/// the server closed the pipe without one (it failed).
std::string ReadDisplayNumber(int fd, std::chrono::milliseconds timeout)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd waiting {fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[32];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return {};
        // The number may arrive in pieces, so only the newline marks it complete: "99\n" gives
        // "99".
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

} // namespace

std::unique_ptr<XvfbDisplay> XvfbDisplay::Start(std::string& whyNot)
{
    int ready[2];
    if (pipe(ready) != 0) {
        whyNot = std::string("no pipe for Xvfb: ") + std::strerror(errno);
        return nullptr;
    }
    // Only the read end closes at exec. The server must inherit the write end under the same
    // number that -displayfd names.
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(ready[1]);
    // -displayfd lets the server pick a free display number and write it when it is ready,
    // so tests running side by side never race for one.
    std::vector<std::string> arguments {
        "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    // The server's chatter would only clutter the test log.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t server = 0;
    const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, a server that dies ends the stream, and ReadDisplayNumber returns at
    // once instead of waiting out its limit.
    close(ready[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (spawned != 0) {
        close(ready[0]);
        whyNot = std::string("Xvfb cannot start (") + std::strerror(spawned) + "); scripts/setup-deps installs it";
        return nullptr;
    }
    const std::string number = ReadDisplayNumber(ready[0], kRealWaitLimit);
    close(ready[0]);
    if (number.empty()) {
        kill(server, SIGTERM);
        // Reaps the server so that it does not remain as a zombie.
        waitpid(server, nullptr, 0);
        whyNot = "Xvfb started but never reported a display";
        return nullptr;
    }
    return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(server, ":" + number));
}

XvfbDisplay::XvfbDisplay(pid_t server, std::string displayName)
    : server(server)
    , name(std::move(displayName))
{
    if (const char* previous = std::getenv("DISPLAY")) {
        // The flag tells a DISPLAY that was unset from one that was set but empty, so the
        // destructor can restore either state.
        hadDisplay = true;
        previousDisplay = previous;
    }
    setenv("DISPLAY", name.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay()
{
    if (hadDisplay)
        setenv("DISPLAY", previousDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}
