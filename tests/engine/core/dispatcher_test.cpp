/*
 * Feeds MainThreadDispatcher from worker threads and from the test itself, then runs the queued
 * actions by calling Drain. The thread that runs the test body plays the main thread. Together the
 * tests fix four rules: each action runs once, actions from one thread keep their order, a
 * throwing action does not stop those behind it, and a drain leaves alone what was enqueued during
 * it.
 */
#include "engine/core/dispatcher.h"

#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(MainThreadDispatcher, ActionsFromManyThreadsRunOnceOnTheMainThreadInOrder)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 10'000;
    MainThreadDispatcher dispatcher;

    // Written by the actions only, so only by the main thread.
    std::vector<std::vector<int>> ran(kThreads);
    int offMainThread = 0;

    std::atomic<int> producersDone = 0;
    std::vector<std::thread> producers;
    for (int thread = 0; thread < kThreads; ++thread) {
        producers.emplace_back([&, thread] {
            for (int sequence = 0; sequence < kPerThread; ++sequence) {
                // thread and sequence are copied because the action runs later, when the loop has
                // moved on or the producer has ended.
                dispatcher.Enqueue([&, thread, sequence] {
                    // Adds 1 for an action on the wrong thread and 0 otherwise.
                    offMainThread += !dispatcher.IsMainThread();
                    ran[thread].push_back(sequence);
                });
            }
            producersDone.fetch_add(1);
        });
    }
    // Drain while the producers are still at work, as the frame loop would.
    while (producersDone.load() < kThreads)
        dispatcher.Drain();
    for (std::thread& producer : producers)
        producer.join();
    // The loop above may see the last producer finish just after a drain that missed its final
    // actions, so one more is needed.
    dispatcher.Drain();

    EXPECT_EQ(offMainThread, 0);
    EXPECT_EQ(dispatcher.Pending(), 0u);
    for (int thread = 0; thread < kThreads; ++thread) {
        SCOPED_TRACE(testing::Message() << "thread " << thread);
        // Must be an ASSERT: the loop below indexes up to kPerThread.
        ASSERT_EQ(ran[thread].size(), static_cast<std::size_t>(kPerThread));
        bool inOrder = true;
        for (int sequence = 0; sequence < kPerThread; ++sequence)
            inOrder = inOrder && ran[thread][sequence] == sequence;
        EXPECT_TRUE(inOrder) << "each action once, in the order its thread enqueued them";
    }
}

TEST(MainThreadDispatcher, AThrowingActionIsLoggedAndTheRestStillRun)
{
    MainThreadDispatcher dispatcher;
    std::vector<int> ran;
    LogCapture log;
    dispatcher.Enqueue([&] { ran.push_back(1); });
    dispatcher.Enqueue([] { throw std::runtime_error("reply handler broke"); });
    dispatcher.Enqueue([&] { ran.push_back(2); });
    // Not a std::exception, so it has no message to look for; the count of two errors below covers
    // it.
    dispatcher.Enqueue([] { throw 42; });
    dispatcher.Enqueue([&] { ran.push_back(3); });
    dispatcher.Drain();

    EXPECT_EQ(ran, (std::vector<int> {1, 2, 3}));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "reply handler broke"));
    EXPECT_EQ(log.Count(LogLevel::Error), 2u) << "one line for each failure, the unknown one too";
}

TEST(MainThreadDispatcher, ActionsEnqueuedWhileDrainingRunNextFrame)
{
    MainThreadDispatcher dispatcher;
    std::vector<int> ran;
    dispatcher.Enqueue([&] {
        ran.push_back(1);
        // Lands behind the action that pushes 2, yet must wait for the second Drain.
        dispatcher.Enqueue([&] { ran.push_back(3); });
    });
    dispatcher.Enqueue([&] { ran.push_back(2); });

    dispatcher.Drain();
    EXPECT_EQ(ran, (std::vector<int> {1, 2}));
    EXPECT_EQ(dispatcher.Pending(), 1u);
    dispatcher.Drain();
    EXPECT_EQ(ran, (std::vector<int> {1, 2, 3}));
}
