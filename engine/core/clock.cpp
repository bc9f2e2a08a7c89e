/*
 * Advances game time from frame durations and supplies dates from the system clock or a hand-set
 * one.
 */
#include "engine/core/clock.h"

#include <ctime>

void GameClock::Advance(double realSeconds)
{
    if (realSeconds < 0)
        realSeconds = 0;
    ++frameCount;
    realDeltaTime = realSeconds;
    realTime += realSeconds;
    // At scale 2 a 0.1 s frame adds 0.2 s of game time; while paused it adds 0, though realTime
    // has moved.
    deltaTime = paused ? 0 : realSeconds * timeScale;
    time += deltaTime;
}

WallClock::TimePoint SystemWallClock::UtcNow() const
{
    return std::chrono::time_point_cast<TimePoint::duration>(std::chrono::system_clock::now());
}

std::chrono::seconds SystemWallClock::LocalOffset() const
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // Seconds east of UTC, so UTC+1 gives 3600.
    return std::chrono::seconds(local.tm_gmtoff);
}

void ManualWallClock::AdvanceSeconds(double seconds)
{
    now += std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

WallClock::TimePoint ManualWallClock::DefaultStart()
{
    using namespace std::chrono;
    return sys_days(year(2026) / January / 1);
}
