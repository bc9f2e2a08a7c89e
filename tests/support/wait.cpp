/*
 * Polls a condition on the calling thread until a steady-clock deadline.
 */
#include "tests/support/wait.h"

#include <thread>

bool PollUntil(const std::function<bool()>& condition, const std::function<void()>& step, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (step)
            step();
        if (condition())
            return true;
        // Tested last, so even a zero limit gets one step and one check.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
