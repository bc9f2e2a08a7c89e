#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>

/// How long a test gives real work (a worker thread, a server on loopback, a child process)
/// before it calls it lost. Generous on purpose: the suite runs on a loaded two-core machine,
/// and a test that holds waits only as long as its work needs.
inline constexpr std::chrono::seconds kRealWaitLimit {60};
/// The same limit for waits that take seconds as a double (HeadlessHost::RunUntil).
inline constexpr double kRealWaitSeconds = static_cast<double>(kRealWaitLimit.count());

/// Runs `step` (a dispatcher drain, a frame; may be empty) and checks `condition` until it
/// holds, sleeping a millisecond between rounds so the threads doing the work get the CPU.
/// False when `limit` of real time passes first; the condition is checked after the last step.
bool PollUntil(const std::function<bool()>& condition, const std::function<void()>& step = {},
    std::chrono::milliseconds limit = kRealWaitLimit);

/// Starts `work` and waits until `count` has grown by `growth` from what it was BEFORE the work
/// started, so a result that is already in when the count is first read is not waited for twice.
/// `step` is as for PollUntil.
template <typename Count, typename Work>
bool AwaitGrowth(Count count, Work&& work, std::size_t growth = 1, const std::function<void()>& step = {},
    std::chrono::milliseconds limit = kRealWaitLimit)
{
    const auto before = static_cast<std::size_t>(count());
    std::forward<Work>(work)();
    return PollUntil([&] { return static_cast<std::size_t>(count()) >= before + growth; }, step, limit);
}
