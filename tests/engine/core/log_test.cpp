#include "engine/core/log.h"

#include <gtest/gtest.h>

namespace {

/// Counts how often it is formatted.
struct Counted {
    int* formatted;
};

} // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    auto format(const Counted& value, fmt::format_context& context) const
    {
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
