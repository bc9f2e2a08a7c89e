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

/// Runs a program (found on PATH unless the name holds a slash) with these arguments and no
/// shell: standard input empty, standard output and error kept in files of `folder`. A run past
/// `limit` is killed and reported as not ended.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& folder, std::chrono::seconds limit = std::chrono::seconds(120));
