#pragma once

#include <functional>

class HeadlessHost;

/// How a headless run paces its frames.
enum class Pacing {
    RealTime, // one frame of 1/60 s every 1/60 s of wall time
    Fast, // frames back to back: simulated time as fast as the machine allows
};

/// Runs frames until stop() says so or the process is asked to end (SIGINT, SIGTERM).
/// Returns false when it ended on a signal.
bool RunHeadless(HeadlessHost& host, Pacing pacing, const std::function<bool()>& stop);

/// Installs the SIGINT/SIGTERM handlers that ask the loop to end.
void InstallStopSignals();
