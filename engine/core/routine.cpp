/*
 * Drives coroutines from a per-frame step. Starting a routine moves its frame into a shared state
 * and runs it to its first wait; each wait records in the promise what must happen before the next
 * resume, and the step compares that with the clock or calls the condition. The scheduler's list
 * owns the states while handles only observe them, so a handle may outlive its routine. A frame is
 * destroyed when its routine ends or is stopped, but not while it is executing.
 */
#include "engine/core/routine.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"

#include <algorithm>
#include <exception>

struct RoutineHandle::State {
    Routine::Handle handle;
    bool running = false; // inside Resume; destruction waits until it suspends
    bool stopped = false;

    ~State()
    {
        if (handle)
            handle.destroy();
    }
    [[nodiscard]] bool Done() const { return stopped || !handle || handle.done(); }
};

void Routine::promise_type::unhandled_exception()
{
    // Handling the exception here keeps it from leaving resume(). The coroutine then goes to its
    // final suspend point, so Resume sees it as done and destroys it like one that ended normally.
    failed = true;
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& error) {
        Log::Error("routine failed: {}", error.what());
    } catch (...) {
        Log::Error("routine failed with an unknown exception");
    }
}

Routine& Routine::operator=(Routine&& other) noexcept
{
    if (this != &other) {
        if (handle)
            handle.destroy();
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

Routine::~Routine()
{
    if (handle)
        handle.destroy();
}

void Wait::await_suspend(Routine::Handle handle) const
{
    auto& promise = handle.promise();
    promise.waitKind = Routine::WaitKind::GameTime;
    promise.resumeAt = promise.scheduler->Clock().Time() + seconds;
}

void WaitRealtime::await_suspend(Routine::Handle handle) const
{
    auto& promise = handle.promise();
    promise.waitKind = Routine::WaitKind::RealTime;
    promise.resumeAt = promise.scheduler->Clock().RealTime() + seconds;
}

void NextFrame::await_suspend(Routine::Handle handle) const
{
    auto& promise = handle.promise();
    promise.waitKind = Routine::WaitKind::NextFrame;
    promise.resumeFrame = promise.scheduler->Clock().FrameCount() + 1;
}

void Until::await_suspend(Routine::Handle handle)
{
    auto& promise = handle.promise();
    promise.waitKind = Routine::WaitKind::Until;
    // Moved into the promise because Due reads the condition from there on later frames.
    promise.condition = std::move(condition);
}

void AwaitRoutine::await_suspend(Routine::Handle outer)
{
    auto& promise = outer.promise();
    // The inner routine runs to its first wait right here, nested in the outer one's resume. Even
    // if it ends at once, the outer one stays suspended until a later check by Step.
    promise.child = promise.scheduler->Start(std::move(inner));
    promise.waitKind = Routine::WaitKind::Until;
    // Capturing the promise by reference is sound because the condition is stored in that same
    // promise and goes with it.
    promise.condition = [&promise] { return !promise.child.Running(); };
}

void RoutineHandle::Stop()
{
    auto locked = state.lock();
    if (!locked)
        return;
    // Set before the check below, so a routine that stops itself is only marked here; Resume
    // destroys its frame once it has suspended.
    locked->stopped = true;
    // Destroying the frame runs the routine's destructors; not while it is executing.
    if (!locked->running && locked->handle) {
        locked->handle.destroy();
        locked->handle = nullptr;
    }
}

bool RoutineHandle::Running() const
{
    auto locked = state.lock();
    return locked && !locked->Done();
}

RoutineScheduler::RoutineScheduler(const GameClock& clock)
    : clock(clock)
{
}

RoutineScheduler::~RoutineScheduler() = default;

RoutineHandle RoutineScheduler::Start(Routine routine)
{
    auto state = std::make_shared<RoutineHandle::State>();
    state->handle = routine.Release();
    if (!state->handle)
        return {};
    // Must be set before the first Resume, since the waits reach the clock through it.
    state->handle.promise().scheduler = this;
    routines.push_back(state);
    RoutineHandle result(state);
    Resume(state);
    return result;
}

bool RoutineScheduler::Due(const Routine::promise_type& promise) const
{
    switch (promise.waitKind) {
    case Routine::WaitKind::None:
        return true;
    case Routine::WaitKind::GameTime:
        // The small tolerance absorbs rounding in summed frame times: ten steps of 0.1 add up to
        // 0.9999999999999999, which still meets a resumeAt of 1.
        return clock.Time() >= promise.resumeAt - 1e-9;
    case Routine::WaitKind::RealTime:
        return clock.RealTime() >= promise.resumeAt - 1e-9;
    case Routine::WaitKind::NextFrame:
        return clock.FrameCount() >= promise.resumeFrame;
    case Routine::WaitKind::Until:
        return promise.condition && promise.condition();
    }
    return true;
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineHandle::State>& state)
{
    state->running = true;
    auto& promise = state->handle.promise();
    // The old wait is cleared before resuming, because the next co_await writes its own into the
    // same fields; clearing afterwards would erase it.
    promise.waitKind = Routine::WaitKind::None;
    promise.condition = nullptr;
    state->handle.resume();
    state->running = false;
    if (state->stopped || state->handle.done()) {
        state->handle.destroy();
        state->handle = nullptr;
    }
}

void RoutineScheduler::Step()
{
    // Routines started during this step ran up to their first wait already; they are
    // checked from the next frame on.
    const std::vector<std::shared_ptr<RoutineHandle::State>> snapshot = routines;
    for (const auto& state : snapshot) {
        // A routine resumed earlier in this pass may have stopped this one, which leaves its
        // handle null.
        if (state->Done())
            continue;
        bool due = false;
        try {
            due = Due(state->handle.promise());
        } catch (const std::exception& error) {
            Log::Error("routine condition failed: {}", error.what());
            state->stopped = true;
        }
        if (due && !state->Done())
            Resume(state);
    }
    Reap();
}

void RoutineScheduler::Reap()
{
    // Entries stay listed after their routine ends until this sweep, which also destroys frames
    // that were only marked stopped, such as after a failing condition. One still executing is
    // kept.
    std::erase_if(routines, [](const auto& state) {
        if (!state->Done())
            return false;
        if (state->handle && !state->running) {
            state->handle.destroy();
            state->handle = nullptr;
        }
        return !state->running;
    });
}

std::size_t RoutineScheduler::Count() const
{
    return static_cast<std::size_t>(
        std::count_if(routines.begin(), routines.end(), [](const auto& state) { return !state->Done(); }));
}

RoutineHandle RoutineOwner::Start(Routine routine)
{
    // Ended routines are dropped on each start, so a long-lived owner does not collect dead
    // handles.
    std::erase_if(started, [](const RoutineHandle& handle) { return !handle.Running(); });
    RoutineHandle handle = scheduler.Start(std::move(routine));
    if (handle.Running())
        started.push_back(handle);
    return handle;
}

void RoutineOwner::StopAll()
{
    for (RoutineHandle& handle : started)
        handle.Stop();
    started.clear();
}
