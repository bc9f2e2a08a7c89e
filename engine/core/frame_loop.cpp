/*
 * Keeps steps sorted and runs them once a frame, after the clock has moved. AddStep returns a
 * handle carrying the step's id, and resetting or destroying that handle is what takes the step
 * out again. The handle watches the loop through a weak pointer, so either may go first.
 */
#include "engine/core/frame_loop.h"

#include "engine/core/log.h"

#include <algorithm>

StepHandle::StepHandle(StepHandle&& other) noexcept
    : alive(std::move(other.alive))
    , loop(std::exchange(other.loop, nullptr))
    , id(std::exchange(other.id, 0))
{
}

StepHandle& StepHandle::operator=(StepHandle&& other) noexcept
{
    if (this != &other) {
        // Drops the step held so far; overwriting the id first would leave it registered with no
        // handle to remove it.
        Reset();
        alive = std::move(other.alive);
        loop = std::exchange(other.loop, nullptr);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

StepHandle::~StepHandle() { Reset(); }

void StepHandle::Reset()
{
    // The raw loop pointer dangles once the loop is destroyed, so expiry is checked before it is
    // used.
    if (loop && !alive.expired())
        loop->Remove(id);
    loop = nullptr;
    id = 0;
    alive.reset();
}

FrameLoop::FrameLoop() = default;

StepHandle FrameLoop::AddStep(int order, std::function<void()> step)
{
    const int id = nextId++;
    Step entry {order, id, std::make_shared<std::function<void()>>(std::move(step))};
    // Ids only grow, so a new step of order 200 added to orders 100, 200, 900 lands between 200
    // and 900.
    auto position = std::upper_bound(steps.begin(), steps.end(), entry,
        [](const Step& a, const Step& b) { return a.order != b.order ? a.order < b.order : a.id < b.id; });
    steps.insert(position, std::move(entry));
    return StepHandle(alive, this, id);
}

void FrameLoop::Remove(int id)
{
    std::erase_if(steps, [id](const Step& step) { return step.id == id; });
}

void FrameLoop::RunFrame(double realSeconds)
{
    clock.Advance(realSeconds);
    // A step may add or remove steps; walk a copy and skip the ones removed meanwhile.
    const std::vector<Step> snapshot = steps;
    for (const Step& step : snapshot) {
        const bool stillRegistered = std::any_of(steps.begin(), steps.end(),
            [&](const Step& current) { return current.id == step.id; });
        if (!stillRegistered)
            continue;
        try {
            (*step.function)();
        } catch (const std::exception& error) {
            Log::Error("frame step failed: {}", error.what());
        }
    }
}
