#include "app/run_loop.h"

#include "engine/backend/headless/headless_host.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

namespace {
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
    const auto holdLimit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kHoldSeconds));
    auto next = Clock::now();
    std::optional<Clock::time_point> holdingSince;
    while (!stop()) {
        if (stopRequested.load())
            return false;
        const bool waiting = pacing == Pacing::Fast && outstanding && outstanding();
        if (!waiting)
            holdingSince.reset();
        else if (!holdingSince)
            holdingSince = Clock::now();
        if (waiting && Clock::now() - *holdingSince < holdLimit) {
            host.Frame(0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        host.Frame();
        if (pacing == Pacing::RealTime) {
            next += frame;
            std::this_thread::sleep_until(next);
        }
    }
    return true;
}
