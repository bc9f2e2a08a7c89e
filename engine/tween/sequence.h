#pragma once

#include "engine/tween/tween.h"

#include <functional>
#include <memory>
#include <vector>

/// Tweens and callbacks on one timeline, played as one tween: it has its own delay, loops
/// (a yoyo plays the whole timeline backwards), ease (linear unless set) and OnComplete.
/// Tweens added to it leave the manager's own list and move only with the sequence; their
/// delays shift their place on the timeline. Build it in the frame it is made.
///
/// Callbacks fire when the playhead passes their time, forwards or backwards. When tweens on
/// one property overlap, the one placed later on the timeline wins.
class Sequence final : public Tween {
public:
    Sequence()
        : Tween(0)
    {
        SetEase(Ease::Linear);
    }

    /// Places the tween at the current end of the timeline.
    Sequence& Append(Tween& tween);
    /// Places the tween where the last added tween starts.
    Sequence& Join(Tween& tween);
    /// Places the tween at a time on the timeline.
    Sequence& Insert(double at, Tween& tween);
    /// Leaves seconds empty at the end of the timeline.
    Sequence& AppendInterval(double seconds);
    /// Calls the callback at the current end of the timeline.
    Sequence& AppendCallback(std::function<void()> callback);
    Sequence& InsertCallback(double at, std::function<void()> callback);

protected:
    void Startup() override;
    void Goto(double position) override;

private:
    struct Item {
        double start = 0;
        std::shared_ptr<Tween> tween; // null for a callback; shared with handles to it
        std::function<void()> callback;
        bool started = false;
        [[nodiscard]] double End() const { return tween ? start + tween->FullDuration() : start; }
    };
    void Place(Item item);
    /// Moves the playhead within one loop, showing every tween whose span it touches.
    void MoveTimeline(double from, double to, bool fireCallbacks);

    std::vector<Item> items; // by start time, then in the order added
    double lastStart = 0;
    double playhead = kBeforeStart;
    long long playheadLoop = 0;
    // Before time 0, so that what sits at 0 counts as passed on the first step.
    static constexpr double kBeforeStart = -1;
};
