/*
 * Checks RetryBackoff's waits and failure count: 1 doubles up to 16, the next step is held at 30,
 * and Reset returns to 1.
 */
#include "engine/core/retry_backoff.h"

#include <gtest/gtest.h>

#include <vector>

TEST(RetryBackoff, DoublesUpToTheCeilingAndStartsOverAfterASuccess)
{
    RetryBackoff backoff;
    std::vector<double> waits;
    for (int i = 0; i < 8; ++i)
        waits.push_back(backoff.Next());
    EXPECT_EQ(waits, (std::vector<double> {1, 2, 4, 8, 16, 30, 30, 30}));
    EXPECT_EQ(backoff.Failures(), 8);
    backoff.Reset();
    EXPECT_EQ(backoff.Failures(), 0);
    EXPECT_EQ(backoff.Next(), 1);
}
