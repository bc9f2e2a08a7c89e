#pragma once

#include "engine/scene/node.h"
#include "engine/scene/widget.h"

#include <functional>
#include <vector>

/// A curve through points (x ascending), straight between them and flat beyond the ends.
struct FlowCurve {
    std::vector<Vec2> points;
    [[nodiscard]] float Evaluate(float x) const;
};

/// The curves and spacing of a carousel.
struct ScrollFlowShape {
    float width = 1000; // canvas units that the position curve's 0..1 spans
    float maxScale = 1;
    float startValue = 0.1F; // v of the first item
    float addValue = 0.2F; // spacing in v
    float vMin = 0.1F;
    float vMax = 0.9F;
    FlowCurve position {{{0, -0.5F}, {1, 0.5F}}};
    FlowCurve scale {{{0, 0.6F}, {0.5F, 1}, {1, 0.6F}}};
    FlowCurve alpha {{{0, 0}, {0.2F, 1}, {0.8F, 1}, {1, 0}}};
    /// v a second at the start of a snap; it slows towards the place it lands on.
    float snapSpeed = 1.2F;
};

/// A horizontal carousel. Each item has a place v on a curve running from 0 (far left) to 1
/// (far right); the curves give its horizontal position, scale and opacity there, so items
/// grow towards the middle and fade at the ends. Dragging moves every item along the curve
/// and wraps those that leave one end to the other, spacing kept; the release snaps to the
/// nearest place in the direction of the drag (further for a fling). The item that settles in
/// front is announced, with whether a drag brought it there; the front one is drawn last.
/// Attached to the node whose children the items are; Update() runs the snap once a frame.
class ScrollFlow : public Widget {
public:
    using Shape = ScrollFlowShape;
    /// Told when the movement settles: the front item, and whether the player dragged it there.
    using Settled = std::function<void(Node& front, bool dragged)>;
    /// Told for each other item in view when the movement settles.
    using Idle = std::function<void(Node& item)>;

    explicit ScrollFlow(Shape shape = {});

    /// Places the items from startValue on in their list order and announces the front item
    /// as settled (not dragged). The first time, the owner's active children become the
    /// items, in child order.
    void Refresh();
    /// Items in list order (wrapping reorders them) with their places.
    [[nodiscard]] const std::vector<NodeRef>& Items() const { return items; }
    [[nodiscard]] float ValueOf(int item) const { return values.at(static_cast<std::size_t>(item)); }
    /// The items by scale, smallest first, with the largest taken out and put in front and the
    /// rest from left to right.
    [[nodiscard]] std::vector<Node*> GetCurItems() const;
    /// The item in the middle: the last in list order whose place is below 0.55.
    [[nodiscard]] Node* Current() const { return current.Get(); }
    [[nodiscard]] bool Snapping() const { return snapping; }

    void SetSettled(Settled value) { settled = std::move(value); }
    /// Told each time an item takes a new place, after the curves are applied.
    void SetPlaced(std::function<void(Node& item, float v)> value) { placed = std::move(value); }
    void SetIdle(Idle value) { idle = std::move(value); }

    /// Moves every item by d along the curve and wraps.
    void Move(float d);
    /// One frame of the snap.
    void Update(double seconds);

    [[nodiscard]] bool RaycastTarget() const override { return true; }
    [[nodiscard]] bool HandlesDrag() const override { return true; }
    void OnBeginDrag(const PointerEvent& event) override;
    void OnDrag(const PointerEvent& event) override;
    void OnEndDrag(const PointerEvent& event) override;

    /// A remainder this close to a place counts as on it: no snap of a hair's width.
    static constexpr float kSnapEpsilon = 1e-4F;
    /// A release faster than this (v a second) flings one place further.
    static constexpr float kFlingSpeed = 1.5F;

private:
    void Place(std::size_t item);
    void Check(float d);
    void FindCurrent();
    void CheckCur();
    void SortByScale();
    void StartSnap(float distance);

    Shape shape;
    std::vector<NodeRef> items;
    std::vector<float> values;
    std::vector<Node*> visible; // reused each frame for the drawing order
    NodeRef current;
    Settled settled;
    Idle idle;
    std::function<void(Node&, float)> placed;
    float dragTotal = 0;
    float dragVelocity = 0;
    float dragMovedThisFrame = 0;
    bool dragging = false;
    bool justDragged = false;
    bool snapping = false;
    float snapDistance = 0; // signed, in v
    float snapDone = 0;
};
