/*
 * Runs the life of a single tween. Advance spends time on the delay, calls Start once, then moves
 * the position and shows it through Goto; Finish marks the tween done and calls OnComplete. Goto
 * uses Split to find the loop and fraction, eases the fraction and hands it to ApplyFraction. Once
 * done is set, Advance and Kill change nothing more.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <limits>

Tween& Tween::SetEase(Ease value)
{
    ease = value;
    return *this;
}

Tween& Tween::SetDelay(double seconds)
{
    delay = seconds < 0 ? 0 : seconds;
    return *this;
}

Tween& Tween::SetLoops(int count, LoopType type)
{
    loops = count < 0 ? -1 : (count == 0 ? 1 : count);
    loopType = type;
    return *this;
}

Tween& Tween::SetUpdate(TimeSource source)
{
    timeSource = source;
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback)
{
    onComplete = std::move(callback);
    return *this;
}

Tween& Tween::OnUpdate(std::function<void()> callback)
{
    onUpdate = std::move(callback);
    return *this;
}

Tween& Tween::SetTarget(const Node& node)
{
    target = node.Ref();
    // Tells a tween that never had a target, which counts as alive, from one whose target is gone.
    hasTarget = true;
    return *this;
}

double Tween::FullDuration() const
{
    if (loops < 0)
        return std::numeric_limits<double>::infinity();
    return duration * loops;
}

Tween::LoopPoint Tween::Split(double at) const
{
    LoopPoint point;
    if (duration <= 0) {
        // An instant tween is at its end at once; a yoyo of an even count is back at its start.
        point.loop = loops < 0 ? 0 : loops - 1;
        point.fraction = 1;
    } else {
        const double cycles = at / duration;
        const double whole = std::floor(cycles);
        point.loop = static_cast<long long>(whole);
        point.fraction = std::clamp(cycles - whole, 0.0, 1.0);
        // The very end belongs to the last loop: duration 2, 3 loops and at = 6 give 3 cycles,
        // which becomes loop 2 at fraction 1.
        if (loops >= 0 && point.loop >= loops) {
            point.loop = loops - 1;
            point.fraction = 1;
        }
    }
    if (loopType == LoopType::Yoyo && point.loop % 2 == 1)
        point.fraction = 1 - point.fraction;
    return point;
}

void Tween::Goto(double at)
{
    // Easing comes after the yoyo mirroring in Split, so a backward loop retraces the same curve.
    ApplyFraction(Evaluate(ease, Split(at).fraction));
}

void Tween::Start()
{
    started = true;
    Startup();
}

void Tween::Finish()
{
    done = true;
    if (onComplete) {
        // Taken out first: the callback may make tweens or kill this one.
        auto callback = std::move(onComplete);
        // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
        onComplete = nullptr;
        callback();
    }
}

bool Tween::Advance(double seconds)
{
    if (done)
        return true;
    if (paused)
        return false;
    if (!started) {
        delayElapsed += seconds;
        if (delayElapsed < delay)
            return false;
        // Time beyond the delay is kept: a delay of 0.5 with 0.4 elapsed and a step of 0.25 starts
        // the tween 0.15 in.
        seconds = delayElapsed - delay;
        Start();
    }
    position += seconds;
    const double full = FullDuration();
    const bool ended = position >= full;
    Goto(ended ? full : position);
    if (onUpdate)
        onUpdate();
    if (done)
        return true; // killed by its own update callback
    if (ended)
        Finish();
    return ended;
}

void Tween::Kill(KillMode mode)
{
    if (done)
        return;
    if (mode == KillMode::Stop) {
        done = true;
        onComplete = nullptr;
        return;
    }
    if (!started)
        Start();
    // An endless tween completes at the end of the loop it is in.
    if (loops < 0)
        loops = static_cast<int>(std::min<long long>(Split(position).loop + 1, std::numeric_limits<int>::max()));
    // loops is finite by now: an endless tween of duration 1 at position 2.5 got loops = 3, so it
    // jumps to 3.
    position = FullDuration();
    Goto(position);
    Finish();
}
