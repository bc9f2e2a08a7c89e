#pragma once

#include <chrono>
#include <functional>

class HeadlessHost;

/// How a headless run paces its frames.
enum class Pacing {
    RealTime, // one frame of 1/60 s every 1/60 s of wall time
    Fast, // frames back to back: simulated time as fast as the machine allows
};

/// Runs frames until stop() says so or the process is asked to end (SIGINT, SIGTERM).
/// Returns false when it ended on a signal. A fast run holds game time still while
/// outstanding() says work is under way in real time (requests, decodes), running frames of
/// no game time that deliver its results, so what happens in the game does not depend on how
/// quickly the machine does that work; after kHoldLimit of holding game time goes on.
bool RunHeadless(HeadlessHost& host, Pacing pacing, const std::function<bool()>& stop,
    const std::function<bool()>& outstanding = {});
inline constexpr std::chrono::milliseconds kHoldLimit {20'000};

/// Installs the SIGINT/SIGTERM handlers that ask the loop to end.
void InstallStopSignals();
