/*
 * Runs the game as a callback of the page's animation frames and keeps timings that page script
 * can read. RunInBrowser stores the host and a start time, then registers Step, which passes input
 * and elapsed time to the host and records how long its work took. FrameStats reduces those
 * records to quantiles, and the exported functions report or clear them. All of it shares the one
 * LoopState.
 */
#include "engine/backend/web/browser_loop.h"

#include "engine/backend/sdl/window_host.h"
#include "engine/core/log.h"

#include <emscripten.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr double kLongestFrameSeconds = 0.25;
// Enough frames for a steady median without the list growing for the whole visit.
constexpr std::size_t kKeptFrameTimes = 1200;

struct LoopState {
    WindowHost* host = nullptr;
    double lastMs = 0;
    double firstPresentedMs = 0;
    std::vector<double> frameMs; // a ring of the latest frames' work
    std::size_t next = 0;
};

LoopState& State()
{
    static LoopState state;
    return state;
}

void Step(void*)
{
    LoopState& state = State();
    const double now = emscripten_get_now();
    // A gap of 2000 ms gives 2.0, cut to 0.25; a negative gap becomes 0.
    const double seconds = std::clamp((now - state.lastMs) / 1000.0, 0.0, kLongestFrameSeconds);
    state.lastMs = now;
    state.host->HandlePendingEvents();
    state.host->Frame(seconds);
    const WindowHost::FrameTimes& times = state.host->LastFrame();
    const double workMs = std::chrono::duration<double, std::milli>(times.ended - times.began).count();
    // next stays 0 while the list fills, so frame 1201 overwrites slot 0, the oldest, and frame
    // 1202 slot 1.
    if (state.frameMs.size() < kKeptFrameTimes)
        state.frameMs.push_back(workMs);
    else
        state.frameMs[state.next++ % kKeptFrameTimes] = workMs;
    if (state.firstPresentedMs == 0 && state.host->FramesPresented() > 0) {
        state.firstPresentedMs = now;
        Log::Info("page: first frame drawn {:.0f} ms after navigation", now);
    }
}

// Works on a copy because nth_element reorders its input, which would scramble the ring's age
// order. The rank is rounded down: 1200 values at q 0.99 give 1187.01, so index 1187.
double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

} // namespace

void RunInBrowser(WindowHost& host)
{
    LoopState& state = State();
    state.host = &host;
    state.lastMs = emscripten_get_now();
    // 0 frames a second: the browser's own animation frames; false: return to the page now.
    emscripten_set_main_loop_arg(&Step, nullptr, 0, false);
}

BrowserFrameStats FrameStats()
{
    const LoopState& state = State();
    BrowserFrameStats stats;
    stats.frames = state.host ? state.host->FramesRun() : 0;
    stats.firstPresentedMs = state.firstPresentedMs;
    stats.frameMsMedian = Quantile(state.frameMs, 0.5);
    stats.frameMsP99 = Quantile(state.frameMs, 0.99);
    return stats;
}

// Forgets the frames kept so far, so the figures that follow are of one screen (a level).
extern "C" EMSCRIPTEN_KEEPALIVE void songquiz_frame_stats_reset()
{
    State().frameMs.clear();
    State().next = 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* songquiz_frame_stats()
{
    // Static so the returned pointer outlives the call; the next call overwrites the text.
    static std::string json;
    const BrowserFrameStats stats = FrameStats();
    json = fmt::format(R"({{"frames":{},"first_frame_ms":{:.1f},"frame_ms_median":{:.3f},"frame_ms_p99":{:.3f}}})",
        stats.frames, stats.firstPresentedMs, stats.frameMsMedian, stats.frameMsP99);
    return json.c_str();
}
