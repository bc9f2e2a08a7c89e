/*
 * Runs a carousel whose whole state is one number v per item, from which the curves derive
 * position, opacity and scale. Dragging and snapping both go through Move(), which shifts the
 * values, wraps items past an end, picks the current item and renews the drawing order. Releasing
 * a drag works out the distance to a place and Update() covers it frame by frame, after which
 * CheckCur() announces the result. The items and values lists run in parallel and must be
 * reordered together.
 */
#include "engine/scene/scroll_flow.h"

#include "engine/scene/graphic.h"

#include <algorithm>
#include <cmath>

namespace {
// The middle of the curve is 0.5; the extra 0.05 keeps an item that rests there, give or take
// rounding, counted as current.
constexpr float kCurrentBelow = 0.55F;

void SetItemAlpha(Node& node, float alpha) { node.SetAlpha(std::clamp(alpha, 0.0F, 1.0F)); }
} // namespace

float FlowCurve::Evaluate(float x) const
{
    if (points.empty())
        return 0;
    if (x <= points.front().x)
        return points.front().y;
    if (x >= points.back().x)
        return points.back().y;
    // The first segment ending at or after x is used. On the default scale curve x = 0.3 lies
    // between (0, 0.6) and (0.5, 1), giving 0.6 + 0.4 * 0.3 / 0.5 = 0.84.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec2 a = points[i - 1];
        const Vec2 b = points[i];
        if (x <= b.x) {
            const float span = b.x - a.x;
            return span > 0 ? a.y + (b.y - a.y) * (x - a.x) / span : b.y;
        }
    }
    return points.back().y;
}

ScrollFlow::ScrollFlow(Shape shape)
    : shape(std::move(shape))
{
}

void ScrollFlow::Refresh()
{
    // This leaves values out of step with items for a moment; the loop below writes each value
    // anew. Children are collected only when no item is left, so a child added later is not picked
    // up while an old item lives.
    std::erase_if(items, [](const NodeRef& item) { return item.Expired(); });
    if (items.empty() && Attached()) {
        for (const auto& child : Owner().Children()) {
            if (child->ActiveSelf() && !child->Destroyed())
                items.push_back(child->Ref());
        }
    }
    values.resize(items.size());
    visible.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With the default shape five items get 0.1, 0.3, 0.5, 0.7 and 0.9. A sixth gets 1.1,
        // where the alpha curve gives 0.
        values[i] = shape.startValue + shape.addValue * static_cast<float>(i);
        Place(i);
    }
    snapping = false;
    justDragged = false;
    FindCurrent();
    CheckCur();
    // CheckCur() sorted before its callbacks ran; this pass restores the drawing order if they
    // disturbed it.
    SortByScale();
}

void ScrollFlow::Place(std::size_t item)
{
    Node* node = items[item].Get();
    if (!node)
        return;
    const float v = values[item];
    node->SetAnchoredPosition({shape.position.Evaluate(v) * shape.width, node->AnchoredPosition().y});
    SetItemAlpha(*node, shape.alpha.Evaluate(v));
    node->SetScale(shape.scale.Evaluate(v) * shape.maxScale);
    if (placed)
        placed(*node, v);
}

// An item that wraps is placed twice in one move, first past the end and then at the other one, so
// the placed callback hears of it twice.
void ScrollFlow::Move(float d)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        values[i] += d;
        Place(i);
    }
    Check(d);
    FindCurrent();
    SortByScale();
}

void ScrollFlow::Check(float d)
{
    if (items.size() < 2)
        return;
    // Items are kept in v order, so those past an end are at that end of the list.
    if (d < 0) {
        while (values.front() < shape.vMin) {
            // Taken before the rotation, after which back() would be the wrapped item itself.
            const float v = values.back() + shape.addValue;
            std::rotate(items.begin(), items.begin() + 1, items.end());
            std::rotate(values.begin(), values.begin() + 1, values.end());
            values.back() = v;
            Place(items.size() - 1);
            if (v < shape.vMin)
                break; // spacing too small to ever fill the curve: stop rather than spin
        }
    } else if (d > 0) {
        // Inclusive, unlike the test at the left end: an item exactly on vMax wraps, one exactly
        // on vMin stays.
        while (values.back() >= shape.vMax) {
            const float v = values.front() - shape.addValue;
            std::rotate(items.rbegin(), items.rbegin() + 1, items.rend());
            std::rotate(values.rbegin(), values.rbegin() + 1, values.rend());
            values.front() = v;
            Place(0);
            if (v >= shape.vMax)
                break;
        }
    }
}

// There is no early exit, so the last match wins. If no place is below the limit, the earlier
// current item stays.
void ScrollFlow::FindCurrent()
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (values[i] < kCurrentBelow)
            current = items[i];
    }
}

void ScrollFlow::SortByScale()
{
    visible.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        Node* node = items[i].Get();
        if (node && values[i] >= shape.vMin && values[i] <= shape.vMax)
            visible.push_back(node);
    }
    std::stable_sort(visible.begin(), visible.end(), [](Node* a, Node* b) { return a->Scale().x < b->Scale().x; });
    // Going from smallest to largest leaves the largest as the last sibling, drawn on top. Items
    // outside vMin..vMax are not moved and so end up beneath these.
    for (Node* node : visible)
        node->SetAsLastSibling();
}

void ScrollFlow::CheckCur()
{
    SortByScale();
    const bool dragged = justDragged;
    // Cleared before the callbacks and before the early return, so one drag is reported at most
    // once.
    justDragged = false;
    if (visible.empty())
        return;
    // The callbacks may touch the items; they get a copy of the order.
    const std::vector<Node*> order = visible;
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        if (idle)
            idle(*order[i]);
    }
    if (settled)
        settled(*order.back(), dragged);
}

// Unlike the drawing order this includes items outside the visible range. Items at 0.1, 0.3, 0.5,
// 0.7 and 0.9 come back as 0.5, 0.1, 0.3, 0.7, 0.9.
std::vector<Node*> ScrollFlow::GetCurItems() const
{
    std::vector<Node*> all;
    for (const NodeRef& ref : items) {
        if (Node* node = ref.Get())
            all.push_back(node);
    }
    if (all.empty())
        return all;
    std::stable_sort(all.begin(), all.end(), [](Node* a, Node* b) { return a->Scale().x < b->Scale().x; });
    Node* front = all.back();
    all.pop_back();
    std::stable_sort(all.begin(), all.end(),
        [](Node* a, Node* b) { return a->AnchoredPosition().x < b->AnchoredPosition().x; });
    all.insert(all.begin(), front);
    return all;
}

void ScrollFlow::OnBeginDrag(const PointerEvent& event)
{
    (void)event;
    dragging = true;
    snapping = false;
    dragTotal = 0;
    dragVelocity = 0;
    dragMovedThisFrame = 0;
}

void ScrollFlow::OnDrag(const PointerEvent& event)
{
    if (!dragging || shape.width <= 0)
        return;
    // Converts canvas units to v: 50 units over a width of 1000 are 0.05. The default position
    // curve turns that back into 50 units, so items keep up with the pointer.
    const float d = event.delta.x / shape.width;
    dragTotal += d;
    dragMovedThisFrame += d;
    Move(d);
}

void ScrollFlow::OnEndDrag(const PointerEvent& event)
{
    (void)event;
    if (!dragging)
        return;
    dragging = false;
    justDragged = true;
    if (items.empty() || shape.addValue <= 0)
        return;
    const auto first = std::find_if(values.begin(), values.end(), [this](float v) { return v >= shape.vMin; });
    const float v = first != values.end() ? *first : values.front();
    // r is how far the items stand past a place. At 0.15 with the default shape r is 0.05, so a
    // left drag snaps by -0.05 and a right drag by 0.15. fmod keeps the sign of its first
    // argument, hence the correction below.
    float r = std::fmod(v - shape.vMin, shape.addValue);
    if (r < 0)
        r += shape.addValue;
    if (r < kSnapEpsilon || shape.addValue - r < kSnapEpsilon) {
        CheckCur();
        return;
    }
    const bool left = dragTotal < 0;
    float distance = left ? -r : shape.addValue - r;
    // A fling counts only if the final speed agrees with the drag as a whole; the -0.05 above then
    // becomes -0.25.
    if (std::fabs(dragVelocity) > kFlingSpeed && (dragVelocity < 0) == left)
        distance += left ? -shape.addValue : shape.addValue;
    StartSnap(distance);
}

void ScrollFlow::StartSnap(float distance)
{
    snapping = true;
    snapDistance = distance;
    snapDone = 0;
}

void ScrollFlow::Update(double seconds)
{
    const float dt = static_cast<float>(seconds);
    if (dragging) {
        // A running average: at 60 frames a second each frame weighs a third. Holding the pointer
        // still lets the speed fade, so a late release does not fling.
        if (dt > 0)
            dragVelocity += (dragMovedThisFrame / dt - dragVelocity) * std::min(1.0F, dt * 20);
        dragMovedThisFrame = 0;
        return;
    }
    if (!snapping)
        return;
    // With the default snapSpeed of 1.2 the speed stays full until 0.15 remains, then falls, and
    // holds at 0.24 from 0.03 on, so the snap ends in finite time.
    const float remaining = snapDistance - snapDone;
    // Fast at first, slowing towards the place, never slower than a fifth of the speed.
    const float speed = std::max(shape.snapSpeed * 0.2F, std::min(shape.snapSpeed, std::fabs(remaining) * 8));
    float step = speed * dt * (remaining < 0 ? -1.0F : 1.0F);
    // The last step is cut to what remains, so the items land on the place instead of overshooting
    // it.
    if (std::fabs(step) >= std::fabs(remaining)) {
        step = remaining;
        snapping = false;
    }
    snapDone += step;
    Move(step);
    if (!snapping)
        CheckCur();
}
