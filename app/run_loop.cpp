/*
 * Drives a headless host frame by frame until the caller's condition or a signal ends the run. The
 * signal handler just sets a flag, which the loop polls between frames.
 */
#include "app/run_loop.h"

#include "engine/runtime/game_time_hold.h"
#include "engine/backend/headless/headless_host.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

namespace {
// Nothing sets this back to false, so a request to stop also holds for later runs in the process.
std::atomic<bool> stopRequested {false};

extern "C" void RequestStop(int) { stopRequested.store(true); }
} // namespace

void InstallStopSignals()
{
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}

bool RunHeadless(HeadlessHost& host, Pacing pacing, const std::function<bool()>& stop,
    const std::function<bool()>& outstanding)
{
    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(HeadlessHost::kFrameSeconds));
    std::optional<GameTimeHold> hold;
    if (pacing == Pacing::Fast && outstanding)
        hold.emplace(outstanding, kHoldLimit);
    auto next = Clock::now();
    while (!stop()) {
        if (hold)
            hold->Hold([&] {
                host.Frame(0);
                return !stopRequested.load() && !stop();
            });
        if (stopRequested.load())
            return false;
        // Frames run during the hold may have met the condition; without this check one more frame
        // of game time would follow.
        if (stop())
            break;
        host.Frame();
        if (pacing == Pacing::RealTime) {
            // Counting from the previous deadline instead of from now lets the loop catch up after
            // a slow frame.
            next += frame;
            std::this_thread::sleep_until(next);
        }
    }
    return true;
}
