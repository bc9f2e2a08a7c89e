#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// Hands work from any thread to the main thread. Worker threads (HTTP, decoding, file
/// clean-up) enqueue actions; the main thread runs them once a frame in arrival order.
class MainThreadDispatcher {
public:
    using Action = std::function<void()>;

    /// Must be made on the main thread.
    MainThreadDispatcher();

    /// From any thread.
    void Enqueue(Action action);

    /// The per-frame step. The queue is swapped out under the lock and run after releasing
    /// it, so an action may enqueue more (they run next frame) and a worker never waits on a
    /// running action. An action that throws is logged; the others still run.
    void Drain();

    [[nodiscard]] bool IsMainThread() const { return std::this_thread::get_id() == mainThread; }
    [[nodiscard]] std::size_t Pending() const;

private:
    mutable std::mutex mutex;
    std::vector<Action> queue;
    std::thread::id mainThread;
};
