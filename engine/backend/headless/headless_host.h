#pragma once

#include "engine/core/result.h"
#include "engine/runtime/driven_host.h"
#include "engine/runtime/engine.h"
#include "engine/scene/geometry.h"

#include <functional>
#include <memory>
#include <string_view>

class ManualWallClock;
class NullAudioDevice;

/// Runs an engine with no window: a wall clock that moves only with the frames, a null audio
/// device, frames of 1/60 s on demand and taps through the real pointer path. What tests, the
/// bot and the --headless game drive.
class HeadlessHost final : public DrivenHost {
public:
    struct Options {
        Paths paths {{}, {}};
        Settings settings;
        std::uint64_t seed = 1;
        bool inMemoryStore = false;
        WallClock::TimePoint start = ManualWallClock::DefaultStart();
        std::chrono::seconds localOffset {0};
        std::unique_ptr<PlatformBridge> bridge; // the desktop's when empty
        std::unique_ptr<AnalyticsSdk> analytics; // the desktop's when empty
    };

    static Result<std::unique_ptr<HeadlessHost>> Create(Options options);

    [[nodiscard]] Engine& GetEngine() { return *engine; }
    [[nodiscard]] ManualWallClock& Wall() { return wall; }
    [[nodiscard]] NullAudioDevice& Audio() { return audio; }

    void Frame(double seconds = kFrameSeconds) override;
    /// Whole frames of 1/60 s adding up to seconds (rounded to the nearest frame).
    void Advance(double seconds);

    Result<void> Tap(std::string_view path) override;
    [[nodiscard]] std::chrono::nanoseconds MixingTime() const override;
    void TapPoint(Vec2 canvasPoint);
    /// Presses at `from`, moves the pointer in a straight line to `to` over `seconds` (one
    /// move a frame, frames of 1/60 s) and releases there: a finger's drag or fling.
    void Drag(Vec2 from, Vec2 to, double seconds);
    /// Turns the mouse wheel over a point by notches (up positive).
    void Scroll(Vec2 canvasPoint, float notches);

    /// Runs frames until the condition holds, sleeping a little between them so real I/O
    /// (a server on loopback) can progress; false when timeoutSeconds of real time pass first.
    bool RunUntil(const std::function<bool()>& condition, double timeoutSeconds);

private:
    HeadlessHost(std::unique_ptr<Engine> engine, ManualWallClock& wall);

    std::unique_ptr<Engine> engine;
    ManualWallClock& wall; // owned by the engine
    NullAudioDevice& audio; // owned by the engine
};
