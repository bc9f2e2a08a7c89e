#pragma once

#include <chrono>
#include <cstdint>

/// Game time and real time of the frame loop. Game time runs at the time scale and stands
/// still while paused; real time always follows the frames. Whoever drives the loop (the
/// desktop backend with measured time, a test with fixed steps) advances it once per frame.
class GameClock {
public:
    [[nodiscard]] double Time() const { return time; }
    [[nodiscard]] double DeltaTime() const { return deltaTime; }
    [[nodiscard]] double RealTime() const { return realTime; }
    [[nodiscard]] double RealDeltaTime() const { return realDeltaTime; }
    [[nodiscard]] double TimeScale() const { return timeScale; }
    [[nodiscard]] bool Paused() const { return paused; }
    [[nodiscard]] std::int64_t FrameCount() const { return frameCount; }

    void SetTimeScale(double scale) { timeScale = scale < 0 ? 0 : scale; }
    void SetPaused(bool value) { paused = value; }

    /// Starts a new frame that lasted realSeconds.
    void Advance(double realSeconds);

private:
    double time = 0;
    double deltaTime = 0;
    double realTime = 0;
    double realDeltaTime = 0;
    double timeScale = 1;
    bool paused = false;
    std::int64_t frameCount = 0;
};

/// Date and time of day, in UTC and in the device's local time.
class WallClock {
public:
    /// Counted in nanoseconds on every platform (the system clock's own unit may be coarser, as
    /// in the browser), so dates convert to and from finer units the same way everywhere.
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

    virtual ~WallClock() = default;
    [[nodiscard]] virtual TimePoint UtcNow() const = 0;
    /// Local time minus UTC at this moment.
    [[nodiscard]] virtual std::chrono::seconds LocalOffset() const = 0;
    /// The local date and time, expressed as a time point on the UTC scale.
    [[nodiscard]] TimePoint LocalNow() const { return UtcNow() + LocalOffset(); }
};

/// The operating system's clock and time zone.
class SystemWallClock final : public WallClock {
public:
    [[nodiscard]] TimePoint UtcNow() const override;
    [[nodiscard]] std::chrono::seconds LocalOffset() const override;
};

/// A wall clock that tests set and step; it moves only when told.
class ManualWallClock final : public WallClock {
public:
    explicit ManualWallClock(TimePoint start = DefaultStart(), std::chrono::seconds offset = {})
        : now(start)
        , offset(offset)
    {
    }

    [[nodiscard]] TimePoint UtcNow() const override { return now; }
    [[nodiscard]] std::chrono::seconds LocalOffset() const override { return offset; }

    void Set(TimePoint utc) { now = utc; }
    void SetLocalOffset(std::chrono::seconds value) { offset = value; }
    void Advance(std::chrono::system_clock::duration by) { now += by; }
    void AdvanceSeconds(double seconds);

    /// 2026-01-01 00:00:00 UTC, a fixed moment so tests do not depend on the day they run.
    static TimePoint DefaultStart();

private:
    TimePoint now;
    std::chrono::seconds offset;
};
