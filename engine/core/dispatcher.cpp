/*
 * Collects actions under one mutex and runs them in arrival order on whichever thread calls Drain.
 */
#include "engine/core/dispatcher.h"

#include "engine/core/log.h"

MainThreadDispatcher::MainThreadDispatcher()
    : mainThread(std::this_thread::get_id())
{
}

void MainThreadDispatcher::Enqueue(Action action)
{
    std::lock_guard lock(mutex);
    queue.push_back(std::move(action));
}

void MainThreadDispatcher::Drain()
{
    std::vector<Action> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(queue);
    }
    for (Action& action : batch) {
        try {
            action();
        } catch (const std::exception& error) {
            Log::Error("main-thread action failed: {}", error.what());
        } catch (...) {
            Log::Error("main-thread action failed with an unknown exception");
        }
    }
}

// Counts only what still waits in the queue: once Drain has swapped out a batch, its actions are
// excluded, even those not yet run.
std::size_t MainThreadDispatcher::Pending() const
{
    std::lock_guard lock(mutex);
    return queue.size();
}
