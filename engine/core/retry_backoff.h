#pragma once

#include <algorithm>

/// The waits between attempts at something that keeps failing: the first wait is short, each
/// following one twice the one before, up to a ceiling that holds from then on; a success
/// starts again from the first. Attempts never stop, they only come less often.
class RetryBackoff {
public:
    static constexpr double kFirstSeconds = 1;
    static constexpr double kLongestSeconds = 30;

    constexpr RetryBackoff() = default;
    constexpr RetryBackoff(double firstSeconds, double longestSeconds)
        : first(firstSeconds)
        , longest(longestSeconds)
    {
    }

    /// Counts a failure; the wait before the next attempt.
    constexpr double Next()
    {
        const double wait = std::min(upcoming, longest);
        upcoming = std::min(upcoming * 2, longest);
        ++failures;
        return wait;
    }
    constexpr void Reset()
    {
        upcoming = first;
        failures = 0;
    }
    /// Failures since the last success.
    [[nodiscard]] constexpr int Failures() const { return failures; }

private:
    double first = kFirstSeconds;
    double longest = kLongestSeconds;
    double upcoming = first;
    int failures = 0;
};
