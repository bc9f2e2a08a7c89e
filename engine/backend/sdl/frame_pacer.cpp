#include "engine/backend/sdl/frame_pacer.h"

#include <algorithm>

FramePacer::FramePacer(double framesPerSecond)
    : interval(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond)))
{
}

int FramePacer::MillisecondsUntilDue(Clock::time_point now) const
{
    if (Due(now))
        return 0;
    const auto left = due - now;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

double FramePacer::BeginFrame(Clock::time_point now)
{
    double seconds = std::chrono::duration<double>(interval).count();
    if (started)
        seconds = std::min(std::chrono::duration<double>(now - lastFrame).count(), kLongestFrameSeconds);
    // Behind by more than a whole frame: start the grid again rather than run frames back to
    // back to make up for time the player did not see.
    if (!started || now - due >= interval)
        due = now;
    due += interval;
    lastFrame = now;
    started = true;
    return seconds;
}
