#pragma once

#include <chrono>

/// When the next frame of a capped frame rate is due, so the window's loop can sleep on the
/// event queue until then instead of spinning. Frames keep to a fixed grid (each one due one
/// interval after the last was due), so short sleeps that wake a little late do not drift the
/// rate down; after a long stall the grid restarts from now instead of racing to catch up.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    /// A frame lasting more than this is reported as this long, so game time does not leap
    /// after the process was stopped or the machine slept.
    static constexpr double kLongestFrameSeconds = 0.25;

    explicit FramePacer(double framesPerSecond = 60);

    /// Whether a frame should run at now.
    [[nodiscard]] bool Due(Clock::time_point now) const { return !started || now >= due; }
    /// Whole milliseconds to wait from now until the next frame is due, rounded up so a wait
    /// never wakes before it; 0 when it is due already.
    [[nodiscard]] int MillisecondsUntilDue(Clock::time_point now) const;
    /// Starts a frame at now and returns how long the last one lasted (one interval for the
    /// first frame), clamped to kLongestFrameSeconds.
    double BeginFrame(Clock::time_point now);

    [[nodiscard]] Clock::duration Interval() const { return interval; }

private:
    Clock::duration interval;
    Clock::time_point due;
    Clock::time_point lastFrame;
    bool started = false;
};
