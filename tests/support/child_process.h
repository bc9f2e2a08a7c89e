#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

/// How a program run by RunChild ended, with what it wrote.
struct ChildRun {
    bool ended = false;  // started and exited on its own within the limit
    int exitCode = -1;   // its exit status; -1 when it did not end normally
    std::string out;
    std::string err;
};

/// A program (found on PATH unless the name holds a slash) running with these arguments and no
/// shell: standard input empty, standard output and error kept in files of `folder`. One still
/// running when this goes is killed.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& folder);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool Started() const { return pid > 0; }
    [[nodiscard]] int Pid() const { return pid; }
    void Signal(int signal) const;
    /// What it has written to standard error so far.
    [[nodiscard]] std::string ErrorsSoFar() const;
    /// Waits for the end; one past `limit` is killed and reported as not ended.
    ChildRun Wait(std::chrono::seconds limit);

private:
    int pid = 0;
    std::filesystem::path outFile;
    std::filesystem::path errFile;
};

/// Runs a program to its end, as ChildProcess; a run past `limit` is killed and reported as not
/// ended.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& folder, std::chrono::seconds limit = std::chrono::seconds(120));
