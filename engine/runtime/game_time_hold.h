#pragma once

#include <chrono>
#include <functional>
#include <optional>

/// Holds game time still in a fast headless run while work goes on in real time (requests,
/// decodes): frames of no game time deliver its results, so what happens in the game does not
/// depend on how quickly the machine, or a peer on loopback, does that work. After `limit` of
/// holding, game time goes on, and the hold waits for the work to be done once before it
/// holds again.
class GameTimeHold {
public:
    GameTimeHold(std::function<bool()> outstanding, std::chrono::milliseconds limit);

    /// Runs `frame` (one frame of no game time; false asks to stop holding) while the work is
    /// outstanding and the limit has not run out. Returns true when it ran out of time.
    bool Hold(const std::function<bool()>& frame);

private:
    using Clock = std::chrono::steady_clock;

    std::function<bool()> outstanding;
    std::chrono::milliseconds limit;
    std::optional<Clock::time_point> holdingSince;
    bool expired = false;
};
