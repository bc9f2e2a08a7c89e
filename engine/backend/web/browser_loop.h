#pragma once

#include <cstdint>

class WindowHost;

/// Hands a window host's frames to the browser: each animation frame of the page handles the
/// input SDL queued since the last one and runs one frame of the time that passed (at most a
/// quarter second, so a tab woken from the background does not leap). Returns at once; the
/// host must outlive the page. Nothing here waits: the page stays responsive between frames.
void RunInBrowser(WindowHost& host);

/// What the page measured of its frames so far, for the figures the page reports.
struct BrowserFrameStats {
    std::uint64_t frames = 0;
    double firstPresentedMs = 0; // since navigation began (performance.now()); 0 until then
    double frameMsMedian = 0; // the host's own work per frame: game time, drawing, present
    double frameMsP99 = 0;
};
[[nodiscard]] BrowserFrameStats FrameStats();
