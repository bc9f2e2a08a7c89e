/*
 * Starts a program directly with posix_spawnp, collects its output through files, and waits for it
 * with a time limit. A pid above zero means there is a child still to be reaped; each path that
 * reaps it in Wait sets the pid back to zero, so the destructor and Signal never reach a process
 * that is gone. The file names are fixed, so two children running at once need different folders.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// A file that does not exist reads as an empty string.
std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ChildProcess::ChildProcess(
    const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& folder)
    : outFile(folder / "child.out")
    , errFile(folder / "child.err")
{
    // Own copies, since argv takes pointers to writable characters. The vector must not grow once
    // those pointers are taken. The program's name comes first, as argv[0].
    std::vector<std::string> words {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Opened in the child before the program starts. Truncating keeps an earlier run's output in
    // the same folder from mixing in.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    // The pid is stored only on success, so a program that could not be started leaves it at zero.
    if (posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        pid = child;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        // Reaps the killed child, which would otherwise stay behind as a zombie.
        waitpid(pid, nullptr, 0);
    }
}

void ChildProcess::Signal(int signal) const
{
    // The check matters: kill with pid 0 would signal the caller's entire process group.
    if (pid > 0)
        kill(pid, signal);
}

std::string ChildProcess::ErrorsSoFar() const { return ReadFile(errFile); }

ChildRun ChildProcess::Wait(std::chrono::seconds limit)
{
    ChildRun run;
    if (pid <= 0)
        return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // With WNOHANG, waitpid returns 0 while the child runs, so the loop looks again every 20
    // milliseconds until the child ends or the limit passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = 0;
            // Still at its defaults: not ended, exit code -1, and no output even if the child
            // wrote some.
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = 0;
    run.ended = true;
    // A program calling exit(3) gives 3; one killed by a signal gives -1, though it still counts
    // as ended.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(outFile);
    run.err = ReadFile(errFile);
    return run;
}

ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& folder, std::chrono::seconds limit)
{
    ChildProcess child(program, arguments, folder);
    return child.Wait(limit);
}
