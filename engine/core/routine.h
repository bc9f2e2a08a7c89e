#pragma once

#include <coroutine>
#include <utility>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class GameClock;
class RoutineScheduler;

/// Refers to a started routine; stopping it destroys the coroutine, so it never resumes.
class RoutineHandle {
public:
    RoutineHandle() = default;
    void Stop();
    [[nodiscard]] bool Running() const;
    explicit operator bool() const { return Running(); }

private:
    friend class RoutineScheduler;
    struct State;
    explicit RoutineHandle(std::weak_ptr<State> state)
        : state(std::move(state))
    {
    }
    std::weak_ptr<State> state;
};

/// A resumable routine: a C++20 coroutine that waits on game time, real time, the next frame
/// or a condition, and is resumed by the scheduler's per-frame step.
///
///     Routine Blink(Node& node)
///     {
///         for (;;) {
///             node.SetActive(!node.Active());
///             co_await Wait(0.5);
///         }
///     }
class [[nodiscard]] Routine {
public:
    enum class WaitKind { None, GameTime, RealTime, NextFrame, Until };

    struct promise_type {
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() { }
        void unhandled_exception();

        RoutineScheduler* scheduler = nullptr;
        WaitKind waitKind = WaitKind::None;
        double resumeAt = 0;
        std::int64_t resumeFrame = 0;
        std::function<bool()> condition;
        bool failed = false;
        // A routine this one awaits; it lives in the promise rather than in the awaiter, so it
        // is stopped exactly once when this routine's frame goes, however the compiler
        // handles the awaiter's temporaries.
        RoutineHandle child;
        ~promise_type() { child.Stop(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept
        : handle(std::exchange(other.handle, nullptr))
    {
    }
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    /// Waits, inside another routine, until this one has run to its end.
    auto operator co_await() &&;

private:
    friend class RoutineScheduler;
    explicit Routine(Handle handle)
        : handle(handle)
    {
    }
    Handle Release() { return std::exchange(handle, nullptr); }
    Handle handle;
};

/// Resumes after this many seconds of game time (scaled, stopped while paused).
struct Wait {
    explicit Wait(double seconds)
        : seconds(seconds)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept { }
    double seconds;
};

/// Resumes after this many seconds of real time, whatever the time scale.
struct WaitRealtime {
    explicit WaitRealtime(double seconds)
        : seconds(seconds)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept { }
    double seconds;
};

/// Resumes on the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept { }
};

/// Resumes on the first frame on which the condition holds (checked once per frame).
struct Until {
    explicit Until(std::function<bool()> condition)
        : condition(std::move(condition))
    {
    }
    bool await_ready() const { return condition(); }
    void await_suspend(Routine::Handle handle);
    void await_resume() const noexcept { }
    std::function<bool()> condition;
};

/// Owns the running routines and resumes them once a frame, in the order they were started.
class RoutineScheduler {
public:
    explicit RoutineScheduler(const GameClock& clock);
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    /// Runs the routine at once up to its first wait, then from frame to frame.
    RoutineHandle Start(Routine routine);

    /// The per-frame step: resumes every routine whose wait is over.
    void Step();

    [[nodiscard]] std::size_t Count() const;
    [[nodiscard]] const GameClock& Clock() const { return clock; }

private:
    friend struct RoutineHandle::State;
    void Resume(const std::shared_ptr<RoutineHandle::State>& state);
    [[nodiscard]] bool Due(const Routine::promise_type& promise) const;
    void Reap();

    const GameClock& clock;
    std::vector<std::shared_ptr<RoutineHandle::State>> routines;
};

/// Starts routines on behalf of a component and stops them all when the component goes, so
/// a destroyed component is never resumed. Make it a member declared after what the
/// routines use, so it is destroyed first.
class RoutineOwner {
public:
    explicit RoutineOwner(RoutineScheduler& scheduler)
        : scheduler(scheduler)
    {
    }
    RoutineOwner(const RoutineOwner&) = delete;
    RoutineOwner& operator=(const RoutineOwner&) = delete;
    ~RoutineOwner() { StopAll(); }

    RoutineHandle Start(Routine routine);
    void StopAll();
    [[nodiscard]] RoutineScheduler& Scheduler() const { return scheduler; }

private:
    RoutineScheduler& scheduler;
    std::vector<RoutineHandle> started;
};

/// Awaiting a routine inside a routine: the inner one is started on the same scheduler and
/// the outer one resumes on the frame the inner one has ended.
struct AwaitRoutine {
    Routine inner;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle outer);
    void await_resume() const noexcept { }
};

inline auto Routine::operator co_await() && { return AwaitRoutine {std::move(*this)}; }
