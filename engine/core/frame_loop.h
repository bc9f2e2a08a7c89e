#pragma once

#include "engine/core/clock.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

/// Where a per-frame step runs within a frame. Steps run in ascending order; steps of the
/// same order run in the order they were registered.
namespace FrameOrder {
inline constexpr int kInput = 0;
inline constexpr int kDispatch = 100; // main-thread actions handed over by worker threads
inline constexpr int kGame = 200; // game components' per-frame steps
inline constexpr int kRoutines = 500;
inline constexpr int kTweens = 600;
// Nodes made to mirror a state the game steps, routines and tweens may all have changed,
// so the frame draws that state and not the one before.
inline constexpr int kMirror = 650;
inline constexpr int kLate = 700;
inline constexpr int kRender = 900;
} // namespace FrameOrder

class FrameLoop;

/// Keeps a per-frame step registered while it lives.
class [[nodiscard]] StepHandle {
public:
    StepHandle() = default;
    StepHandle(StepHandle&& other) noexcept;
    StepHandle& operator=(StepHandle&& other) noexcept;
    StepHandle(const StepHandle&) = delete;
    StepHandle& operator=(const StepHandle&) = delete;
    ~StepHandle();

    void Reset();

private:
    friend class FrameLoop;
    StepHandle(std::weak_ptr<void> alive, FrameLoop* loop, int id)
        : alive(std::move(alive))
        , loop(loop)
        , id(id)
    {
    }
    std::weak_ptr<void> alive; // expires with the loop, so a handle may outlive it
    FrameLoop* loop = nullptr;
    int id = 0;
};

/// Runs the registered per-frame steps once a frame, after advancing the game clock.
class FrameLoop {
public:
    FrameLoop();

    [[nodiscard]] StepHandle AddStep(int order, std::function<void()> step);

    /// One frame that lasted realSeconds of real time.
    void RunFrame(double realSeconds);

    [[nodiscard]] GameClock& Clock() { return clock; }
    [[nodiscard]] const GameClock& Clock() const { return clock; }

private:
    friend class StepHandle;
    struct Step {
        int order;
        int id;
        std::shared_ptr<std::function<void()>> function;
    };
    void Remove(int id);

    GameClock clock;
    std::vector<Step> steps; // kept sorted by (order, id)
    int nextId = 1;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
