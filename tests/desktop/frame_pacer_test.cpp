/*
 * Drives FramePacer with made-up time points instead of a running clock, so no test sleeps.
 * BeginFrame starts a frame, returns the seconds it stands for and moves the moment at which Due
 * turns true; MillisecondsUntilDue gives the wait up to that moment.
 */
#include "engine/backend/sdl/frame_pacer.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

} // namespace

TEST(FramePacer, KeepsAFixedGridWhenWakingLate)
{
    FramePacer pacer(60);
    const Clock::time_point start {};
    EXPECT_TRUE(pacer.Due(start)) << "the first frame is due at once";
    EXPECT_NEAR(pacer.BeginFrame(start), 1.0 / 60, 1e-9);
    EXPECT_FALSE(pacer.Due(start + 10ms));
    EXPECT_EQ(pacer.MillisecondsUntilDue(start + 10ms), 7) << "16.67 ms left of 16.67, rounded up";

    // Waking 2 ms late does not push every later frame 2 ms back.
    const auto late = start + 18ms + 666us;
    ASSERT_TRUE(pacer.Due(late));
    EXPECT_NEAR(pacer.BeginFrame(late), 0.018666, 1e-6);
    // The third frame sits on the grid at 33.333 ms, so 33 ms is early and 33.334 ms is just past
    // it. Counted from the late wake-up it would be due only at 35.33 ms.
    EXPECT_FALSE(pacer.Due(start + 33ms));
    EXPECT_TRUE(pacer.Due(start + 33ms + 334us)) << "the third frame is due two intervals after the first";
    EXPECT_EQ(pacer.MillisecondsUntilDue(start + 33ms + 334us), 0);
}

TEST(FramePacer, WaitsNeverEndBeforeTheFrameIsDue)
{
    FramePacer pacer(60);
    const Clock::time_point start {};
    pacer.BeginFrame(start);
    for (auto now = start; !pacer.Due(now); now += 250us) {
        const int wait = pacer.MillisecondsUntilDue(now);
        EXPECT_GE(wait, 1) << "a frame not yet due never asks for a zero wait, which would spin";
        EXPECT_TRUE(pacer.Due(now + std::chrono::milliseconds(wait)));
    }
}

TEST(FramePacer, RestartsAfterAStallAndClampsItsLength)
{
    FramePacer pacer(60);
    const Clock::time_point start {};
    pacer.BeginFrame(start);
    const auto resumed = start + 3s;
    EXPECT_DOUBLE_EQ(pacer.BeginFrame(resumed), FramePacer::kLongestFrameSeconds);
    // The grid starts again at the resumed frame: the next one is due 16.67 ms after it.
    EXPECT_FALSE(pacer.Due(resumed + 1ms)) << "no burst of frames to make up for the stall";
    EXPECT_TRUE(pacer.Due(resumed + 17ms));
}
