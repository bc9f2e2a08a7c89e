/*
 * Plays tweens and callbacks from one sorted list by moving a playhead over it. Insert and
 * InsertCallback end in Place, which keeps the list sorted and stretches the duration. Goto turns
 * a position into a loop and an eased time, then has MoveTimeline finish each loop left behind and
 * walk on to the new time. The playhead and its loop number carry over between steps, so a move
 * starts from the last time shown.
 */
#include "engine/tween/sequence.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cassert>
#include <cmath>

void Sequence::Place(Item item)
{
    // upper_bound lands after items with an equal start, so ties keep the order in which they were
    // added.
    const auto position = std::upper_bound(
        items.begin(), items.end(), item.start, [](double start, const Item& other) { return start < other.start; });
    // Has to come before the insert, which moves item away.
    SetDuration(std::max(Duration(), item.End()));
    items.insert(position, std::move(item));
}

Sequence& Sequence::Insert(double at, Tween& tween)
{
    assert(!tween.nested && &tween != this && "a tween can be in one sequence only");
    if (tween.started)
        Log::Warning("tween added to a sequence after it had started; it restarts with the sequence");
    // An endless tween has an infinite FullDuration, which would make the sequence's own duration
    // infinite and leave no end to append at.
    if (tween.loops < 0) {
        Log::Warning("endless tween added to a sequence; it plays once there");
        tween.loops = 1;
    }
    tween.nested = true;
    Item item;
    // The delay becomes part of the place: at = 2 with a delay of 0.5 starts at 2.5, and a
    // following Join also lines up with 2.5.
    item.start = std::max(0.0, at) + tween.delay;
    tween.delay = 0;
    item.tween = tween.shared_from_this();
    lastStart = item.start;
    Place(std::move(item));
    return *this;
}

Sequence& Sequence::Append(Tween& tween)
{
    return Insert(Duration(), tween);
}

Sequence& Sequence::Join(Tween& tween)
{
    return Insert(lastStart, tween);
}

Sequence& Sequence::AppendInterval(double seconds)
{
    SetDuration(Duration() + std::max(0.0, seconds));
    return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> callback)
{
    return InsertCallback(Duration(), std::move(callback));
}

Sequence& Sequence::InsertCallback(double at, std::function<void()> callback)
{
    Item item;
    item.start = std::max(0.0, at);
    item.callback = std::move(callback);
    Place(std::move(item));
    return *this;
}

void Sequence::Startup()
{
    playhead = kBeforeStart;
    playheadLoop = 0;
}

void Sequence::MoveTimeline(double from, double to, bool fireCallbacks)
{
    const bool forward = to >= from;
    auto visit = [&](Item& item) {
        if (!item.tween) {
            // The time being left is excluded and the one reached is included, so a callback at 3
            // fires once when steps go from 2 to 3 and from 3 to 4.
            const bool passed
                = forward ? (from < item.start && item.start <= to) : (to <= item.start && item.start < from);
            if (fireCallbacks && passed && item.callback)
                item.callback();
            return;
        }
        const double low = std::min(from, to);
        const double high = std::max(from, to);
        if (high < item.start || low > item.End())
            return;
        Tween& tween = *item.tween;
        if (tween.done)
            return; // killed through a handle
        if (!item.started) {
            if (!forward)
                return; // never shown, nothing to undo
            item.started = true;
            tween.Start();
        }
        // Clamped, so a step that jumps past the end still shows the last state: start 1, length 2
        // and to = 5 give position 2.
        tween.Goto(std::clamp(to - item.start, 0.0, tween.FullDuration()));
        if (tween.onUpdate)
            tween.onUpdate();
        if (fireCallbacks && forward && from < item.End() && item.End() <= to && tween.onComplete)
            tween.onComplete();
    };
    // Walking in the direction of travel leaves the item nearest the playhead shown last.
    if (forward) {
        for (std::size_t i = 0; i < items.size(); ++i)
            visit(items[i]);
    } else {
        for (std::size_t i = items.size(); i-- > 0;)
            visit(items[i]);
    }
    playhead = to;
}

void Sequence::Goto(double at)
{
    const double length = Duration();
    const LoopPoint point = Split(at);
    const double target = Evaluate(GetEase(), point.fraction) * length;
    // Bounded, so a huge jump of an endless sequence of short loops cannot stall a frame.
    constexpr long long kMaxLoopsPerStep = 1000;
    // Loops skipped here fire no callbacks: a jump from loop 0 to loop 5000 resumes at loop 4000.
    if (point.loop - playheadLoop > kMaxLoopsPerStep)
        playheadLoop = point.loop - kMaxLoopsPerStep;
    while (playheadLoop < point.loop) {
        const bool yoyo = loopType == LoopType::Yoyo;
        // Finishes the loop being left, so callbacks between the playhead and its end still fire.
        // Odd yoyo loops run backwards and therefore end at 0.
        MoveTimeline(playhead, yoyo && playheadLoop % 2 == 1 ? 0 : length, true);
        ++playheadLoop;
        if (!yoyo) {
            // A restart: put every tween back to its start, then play from before time 0.
            MoveTimeline(length, 0, false);
            playhead = kBeforeStart;
        }
    }
    MoveTimeline(playhead, target, true);
}
