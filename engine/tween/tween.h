#pragma once

#include "engine/scene/node.h"
#include "engine/tween/easing.h"

#include <functional>
#include <memory>
#include <utility>

class Sequence;
class TweenManager;

enum class LoopType {
    Restart, // every loop plays from the start value again
    Yoyo, // every other loop plays backwards
};

/// Which clock moves a tween: game time follows the time scale and pauses; real time does not.
enum class TimeSource { Game, Real };

/// What killing a tween does first: stop where it is, or jump to its end and call OnComplete.
enum class KillMode { Stop, Complete };

/// A change over time: plays after its delay, through its loops, easing each loop, and calls
/// OnComplete at the end. Made and owned by a TweenManager (or by the sequence it was added to);
/// configure it right after making it, in the same frame:
///
///     tweens.Scale(content, 1, 0.5).SetEase(Ease::OutBack).OnComplete([this] { ... });
///
/// A tween with a target node stops touching it once the node is gone, and the manager drops
/// it without calling OnComplete.
class Tween : public std::enable_shared_from_this<Tween> {
public:
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;
    virtual ~Tween() = default;

    Tween& SetEase(Ease value);
    Tween& SetDelay(double seconds);
    /// loops: how many times it plays (1 once, -1 without end).
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    Tween& SetUpdate(TimeSource source);
    Tween& OnComplete(std::function<void()> callback);
    /// Called after every step that moved the tween.
    Tween& OnUpdate(std::function<void()> callback);
    /// The node Kill(target) finds this tween by, and whose end ends it.
    Tween& SetTarget(const Node& node);

    void Pause() { paused = true; }
    void Play() { paused = false; }
    /// Stops the tween for good; with KillMode::Complete it first jumps to its end and calls OnComplete.
    void Kill(KillMode mode = KillMode::Stop);

    [[nodiscard]] bool Active() const { return !done; }
    [[nodiscard]] bool Paused() const { return paused; }
    [[nodiscard]] double Duration() const { return duration; }
    [[nodiscard]] double Delay() const { return delay; }
    [[nodiscard]] int Loops() const { return loops; }
    /// All loops, without the delay; infinite for endless loops.
    [[nodiscard]] double FullDuration() const;
    [[nodiscard]] TimeSource UpdateSource() const { return timeSource; }
    [[nodiscard]] const Node* TargetAddress() const { return target.Address(); }
    /// False once the target node (if any) is gone.
    [[nodiscard]] bool TargetAlive() const { return !hasTarget || !target.Expired(); }

protected:
    explicit Tween(double duration)
        : duration(duration < 0 ? 0 : duration)
    {
    }

    /// Reads the start values; called once, when the delay is over (or when a sequence first
    /// reaches the tween).
    virtual void Startup() { }
    /// Shows the tween at a position in 0..FullDuration(), delay excluded.
    virtual void Goto(double position);
    /// Shows one loop at an eased fraction (0 start, 1 end; may overshoot).
    virtual void ApplyFraction(double easedFraction) { (void)easedFraction; }

    /// A position split into its loop and the raw fraction of that loop.
    struct LoopPoint {
        long long loop = 0;
        double fraction = 0; // 0..1, already mirrored on the backward loops of a yoyo
    };
    [[nodiscard]] LoopPoint Split(double position) const;
    [[nodiscard]] Ease GetEase() const { return ease; }
    void SetDuration(double value) { duration = value; }

private:
    friend class Sequence;
    friend class TweenManager;
    /// Moves the tween on by seconds of its clock; true once it has ended.
    bool Advance(double seconds);
    void Start();
    void Finish();

    double duration;
    double delay = 0;
    int loops = 1;
    LoopType loopType = LoopType::Restart;
    Ease ease = Ease::OutQuad;
    TimeSource timeSource = TimeSource::Game;
    std::function<void()> onComplete;
    std::function<void()> onUpdate;
    NodeRef target;
    bool hasTarget = false;

    double delayElapsed = 0;
    double position = 0;
    bool started = false;
    bool done = false;
    bool paused = false;
    bool nested = false; // owned by a sequence, which moves it
};

/// Refers to a tween without keeping it: safe to hold after the tween ended.
class TweenHandle {
public:
    TweenHandle() = default;
    explicit TweenHandle(const Tween& tween)
        : tween(std::const_pointer_cast<Tween>(tween.shared_from_this()))
    {
    }

    [[nodiscard]] bool Active() const
    {
        auto locked = tween.lock();
        return locked && locked->Active();
    }
    void Kill(KillMode mode = KillMode::Stop) const
    {
        if (auto locked = tween.lock())
            locked->Kill(mode);
    }
    [[nodiscard]] Tween* Get() const
    {
        auto locked = tween.lock();
        return locked && locked->Active() ? locked.get() : nullptr;
    }

private:
    std::weak_ptr<Tween> tween;
};

/// A tween of one value read and written through functions, from the value at its start (or a
/// given one) to an end value.
template <typename T> class PropertyTween final : public Tween {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;
    using Lerp = T (*)(const T& from, const T& to, double fraction);

    PropertyTween(double duration, Getter get, Setter set, T to, Lerp lerp)
        : Tween(duration)
        , get(std::move(get))
        , set(std::move(set))
        , to(std::move(to))
        , lerp(lerp)
    {
    }
    /// Starts from this value instead of the one read at the start.
    void SetFrom(T value)
    {
        from = std::move(value);
        fixedFrom = true;
    }

protected:
    void Startup() override
    {
        if (!fixedFrom && TargetAlive())
            from = get();
    }
    void ApplyFraction(double easedFraction) override
    {
        if (TargetAlive())
            set(lerp(from, to, easedFraction));
    }

private:
    Getter get;
    Setter set;
    T from {};
    T to;
    Lerp lerp;
    bool fixedFrom = false;
};
