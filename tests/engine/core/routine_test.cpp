/*
 * Runs coroutines on a RoutineScheduler that a FrameLoop steps once a frame, with the frames
 * pushed by hand so that no test has to sleep. A routine runs to its first wait inside Start;
 * after that it goes on only when Advance runs frames. The tests cover waits on game time, real
 * time, the next frame and a condition, one routine awaiting another, and the ways a routine ends
 * early: Stop, the death of its owner and an exception.
 */
#include "engine/core/frame_loop.h"
#include "engine/core/routine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A scheduler on a frame loop stepped by hand at 60 frames a second.
struct RoutineFixture : testing::Test {
    FrameLoop loop;
    RoutineScheduler scheduler {loop.Clock()};
    // Declared last, so the handle is destroyed before the scheduler that its callback uses.
    StepHandle step = loop.AddStep(FrameOrder::kRoutines, [this] { scheduler.Step(); });

    void Advance(double seconds)
    {
        // Rounds to the nearest frame, so a product just below a whole number does not lose one:
        // 0.55 seconds gives 33 frames.
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i)
            loop.RunFrame(1.0 / 60);
    }
};

// log stays a reference inside the coroutine, so the vector must outlive the routine.
Routine Record(std::vector<std::string>& log, double seconds, const char* name)
{
    log.push_back(std::string(name) + " start");
    co_await Wait(seconds);
    log.push_back(std::string(name) + " end");
}

} // namespace

TEST_F(RoutineFixture, WaitsOnGameTimeAndStopsWithTimeScaleZero)
{
    std::vector<std::string> log;
    scheduler.Start(Record(log, 1.0, "a"));
    EXPECT_EQ(log, (std::vector<std::string> {"a start"})) << "runs to its first wait at once";

    Advance(0.5);
    loop.Clock().SetTimeScale(0);
    Advance(5);
    EXPECT_EQ(log.size(), 1u) << "game time stands still at time scale 0";

    loop.Clock().SetTimeScale(1);
    // 30 frames counted before the pause and 27 now make 57 of the 60 needed; the three frames
    // below complete the second.
    Advance(0.45);
    EXPECT_EQ(log.size(), 1u);
    Advance(0.05);
    EXPECT_EQ(log.back(), "a end");
    EXPECT_EQ(scheduler.Count(), 0u);
}

TEST_F(RoutineFixture, RealtimeWaitIgnoresTimeScale)
{
    bool done = false;
    // A coroutine lambda's captures live in the closure, not in the coroutine's frame, so the
    // lambda is kept in a named variable until its routine has ended.
    auto routine = [&]() -> Routine {
        co_await WaitRealtime(2.0);
        done = true;
    };
    loop.Clock().SetTimeScale(0);
    scheduler.Start(routine());
    Advance(1.9);
    EXPECT_FALSE(done);
    Advance(0.1);
    EXPECT_TRUE(done);
}

TEST_F(RoutineFixture, NextFrameUntilAndNestedRoutines)
{
    std::vector<std::string> log;
    bool gate = false;
    auto outer = [&]() -> Routine {
        co_await NextFrame();
        log.push_back("frame");
        co_await Until([&] { return gate; });
        log.push_back("gate");
        co_await Record(log, 0.5, "inner");
        log.push_back("after inner");
    };
    scheduler.Start(outer());
    EXPECT_TRUE(log.empty());
    Advance(1.0 / 60);
    EXPECT_EQ(log, (std::vector<std::string> {"frame"}));
    Advance(1);
    gate = true;
    // One frame is enough to see the gate, log it and run the inner routine up to its own wait.
    Advance(1.0 / 60);
    EXPECT_EQ(log.back(), "inner start");
    Advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string> {"frame", "gate", "inner start", "inner end"}));
    // The outer routine goes on one frame after the inner one has ended, not in the same frame.
    Advance(1.0 / 60);
    EXPECT_EQ(log.back(), "after inner");
}

TEST_F(RoutineFixture, StoppedOrOwnerDestroyedNeverResumes)
{
    struct Component {
        explicit Component(RoutineScheduler& scheduler)
            : routines(scheduler)
        {
            routines.Start(Tick());
        }
        Routine Tick()
        {
            for (;;) {
                ++*ticks;
                co_await Wait(0.1);
            }
        }
        // Declared before routines, so the counter exists when the constructor starts Tick and is
        // destroyed after the owner has gone.
        std::shared_ptr<int> ticks = std::make_shared<int>(0);
        RoutineOwner routines;
    };

    auto component = std::make_unique<Component>(scheduler);
    // A shared copy keeps the counter readable after the component is destroyed.
    std::shared_ptr<int> ticks = component->ticks;
    Advance(0.55);
    const int before = *ticks;
    // One tick comes at the start and one about every sixth frame; 5 leaves room for waits that
    // end a frame late.
    EXPECT_GE(before, 5);
    component.reset(); // mid-wait
    Advance(1);
    EXPECT_EQ(*ticks, before);
    EXPECT_EQ(scheduler.Count(), 0u);

    std::vector<std::string> log;
    RoutineHandle handle = scheduler.Start(Record(log, 1, "b"));
    EXPECT_TRUE(handle.Running());
    handle.Stop();
    EXPECT_FALSE(handle.Running());
    Advance(2);
    EXPECT_EQ(log, (std::vector<std::string> {"b start"}));
}

TEST_F(RoutineFixture, RoutineMayStopItselfAndExceptionsEndOnlyThatRoutine)
{
    RoutineHandle self;
    int after = 0;
    auto selfStopping = [&]() -> Routine {
        // This wait lets Start return and self be assigned before Stop is called on it.
        co_await NextFrame();
        // Stop returns into the running routine, which then suspends at the next co_await and must
        // not come back to raise after.
        self.Stop();
        co_await NextFrame();
        ++after;
    };
    auto throwing = []() -> Routine {
        co_await NextFrame();
        throw std::runtime_error("boom");
    };
    bool survivor = false;
    auto other = [&]() -> Routine {
        co_await Wait(0.1);
        survivor = true;
    };
    self = scheduler.Start(selfStopping());
    scheduler.Start(throwing());
    scheduler.Start(other());
    Advance(0.2);
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(survivor);
    EXPECT_EQ(scheduler.Count(), 0u);
}

TEST_F(RoutineFixture, StoppingAnOuterRoutineStopsTheOneItAwaits)
{
    std::vector<std::string> log;
    bool gate = false;
    auto outer = [&]() -> Routine {
        co_await Until([&] { return gate; });
        co_await Record(log, 1.0, "inner");
        log.push_back("outer end");
    };
    RoutineHandle waitingOnCondition = scheduler.Start(outer());
    Advance(0.1);
    waitingOnCondition.Stop(); // mid-wait on a condition
    // Opening the gate after the stop shows that the condition can no longer wake the routine.
    gate = true;
    Advance(0.5);
    EXPECT_TRUE(log.empty());

    // The gate is still open, so this one passes it and is halfway through the inner second when
    // stopped.
    RoutineHandle waitingOnInner = scheduler.Start(outer());
    Advance(0.5);
    ASSERT_EQ(log, (std::vector<std::string> {"inner start"}));
    waitingOnInner.Stop(); // mid-wait on the inner routine
    Advance(2);
    EXPECT_EQ(log, (std::vector<std::string> {"inner start"})) << "the inner routine went with the outer one";
    EXPECT_EQ(scheduler.Count(), 0u);
}
