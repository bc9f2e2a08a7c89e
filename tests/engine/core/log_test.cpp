/*
 * Checks that Log formats a line only when the console level or a listener takes it, and that
 * console lines written by several threads at once do not mix. The console level is shared by the
 * whole process, so both tests set it back to Info.
 */
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

/// Counts how often it is formatted.
struct Counted {
    // A pointer, so copies of a Counted still raise the test's own counter.
    int* formatted;
};

} // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    auto format(const Counted& value, fmt::format_context& context) const
    {
        // Raises the count first and prints the new value, so the first formatting gives 1, as in
        // "heard 1".
        return fmt::formatter<int>::format(++*value.formatted, context);
    }
};

TEST(Log, LinesNobodyTakesAreNotFormatted)
{
    int formatted = 0;
    Log::SetConsoleLevel(LogLevel::Error);
    Log::Info("quiet {}", Counted { &formatted });
    Log::Warning("quiet {}", Counted { &formatted });
    EXPECT_EQ(formatted, 0) << "below the console's level, with no listener";
    EXPECT_FALSE(Log::Wanted(LogLevel::Warning));
    EXPECT_TRUE(Log::Wanted(LogLevel::Error));

    {
        LogCapture capture; // a listener takes every level
        Log::Info("heard {}", Counted { &formatted });
        EXPECT_EQ(formatted, 1);
        EXPECT_TRUE(capture.Contains(LogLevel::Info, "heard 1"));
    }
    Log::Info("quiet again {}", Counted { &formatted });
    EXPECT_EQ(formatted, 1) << "the listener has gone";

    Log::SetConsoleLevel(LogLevel::Info);
    Log::Info("shown {}", Counted { &formatted });
    EXPECT_EQ(formatted, 2);
}

TEST(Log, ConsoleLinesFromManyThreadsStayWholeAndShowTheirLevel)
{
    // The console (stderr) goes to a file for the length of the test.
    char path[] = "/tmp/sq_log_console_XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    // Pushes out what stderr still buffers, so it does not end up in the test's file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real stderr, from which it is restored below.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    Log::SetConsoleLevel(LogLevel::Info);
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    // Long lines make a torn or mixed write easier to hit; the pattern below wants exactly 200 x.
    const std::string filler(200, 'x');
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t, &filler] {
                for (int i = 0; i < kLines; ++i)
                    Log::Warning("thread {} line {} {}", t, i, filler);
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    // Logged after the joins, so this line and the next are the last two in the file.
    Log::Error("last");
    Log::Info("below");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    Log::SetConsoleLevel(LogLevel::Info);

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ::close(file);
    ::unlink(path);
    // 4 threads with 500 lines each and the two single lines make 2,002; the indexing below relies
    // on it.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines + 2));
    const std::regex shape(R"(\d\d:\d\d:\d\d\.\d\d\d warning thread \d line \d+ x{200})");
    for (int i = 0; i < kThreads * kLines; ++i)
        ASSERT_TRUE(std::regex_match(lines[static_cast<std::size_t>(i)], shape)) << lines[static_cast<std::size_t>(i)];
    EXPECT_TRUE(lines[kThreads * kLines].ends_with(" error last"));
    EXPECT_TRUE(lines.back().ends_with(" info below"));
}
