/*
 * Turns pointer positions into widget callbacks by hit-testing the scene and climbing from the
 * node hit to the nearest widget that wants the event. Down records the press, Move may turn it
 * into a drag, and Up or Cancel ends both. Targets are held through NodeRefs and resolved again
 * after callbacks, because a listener may remove nodes.
 */
#include "engine/scene/pointer_input.h"

#include "engine/scene/scene.h"
#include "engine/scene/widget.h"

#include <cmath>

PointerInput::Target PointerInput::FindHandler(Node* from, Wants wants) const
{
    const auto handles = [wants](const Widget& widget) {
        switch (wants) {
        case Wants::Drag:
            return widget.HandlesDrag();
        case Wants::Scroll:
            return widget.HandlesScroll();
        case Wants::Pointer:
            break;
        }
        return widget.HandlesPointer();
    };
    for (Node* node = from; node; node = node->Parent()) {
        for (const auto& widget : node->Widgets()) {
            if (handles(*widget))
                return { node->Ref(), widget.get() };
        }
    }
    // Also the result for a null start, when nothing was hit; CanReact then answers false without
    // touching the widget.
    return {};
}

bool PointerInput::CanReact(const Target& target)
{
    Node* node = target.node.Get();
    return node && target.widget->IsInteractable() && node->ActiveInHierarchy() && node->InteractableInHierarchy();
}

void PointerInput::Down(Vec2 canvasPoint)
{
    // A second press without a release first closes the earlier one, so its widget still gets its
    // end events.
    if (down)
        Cancel();
    down = true;
    pressPosition = canvasPoint;
    lastPosition = canvasPoint;
    Node* hit = scene.HitTest(canvasPoint);
    // Kept even when the pressed widget cannot react, so a drag can still start on a handler
    // further up.
    pressHit = hit ? hit->Ref() : NodeRef {};
    pressed = FindHandler(hit, Wants::Pointer);
    // A handler that cannot react still swallows the press, so what lies below stays untouched.
    if (!CanReact(pressed)) {
        pressed.Reset();
        return;
    }
    pressed.widget->OnPointerDown(Event(canvasPoint));
}

void PointerInput::Move(Vec2 canvasPoint)
{
    if (!down)
        return;
    if (Widget* widget = dragging.Get()) {
        widget->OnDrag(Event(canvasPoint));
        lastPosition = canvasPoint;
        return;
    }
    const Vec2 moved = canvasPoint - pressPosition;
    // Measured from the press, so slow moves add up: from (100, 100), a move to (106, 108) is 10
    // away and does nothing, while (100, 112) is 12 away and starts a drag.
    if (std::hypot(moved.x, moved.y) >= kDragThreshold) {
        Target handler = FindHandler(pressHit.Get(), Wants::Drag);
        if (CanReact(handler)) {
            // A widget that handles both keeps its press and gets OnPointerUp after OnEndDrag.
            if (Widget* widget = pressed.Get(); widget && widget != handler.widget) {
                widget->OnPointerUp(Event(canvasPoint));
                pressed.Reset();
            }
            dragging = handler;
            dragging.widget->OnBeginDrag(Event(canvasPoint));
            // Resolved again, as OnBeginDrag may have removed the node.
            if (Widget* draggingWidget = dragging.Get())
                draggingWidget->OnDrag(Event(canvasPoint));
        }
    }
    lastPosition = canvasPoint;
}

void PointerInput::Up(Vec2 canvasPoint)
{
    if (!down)
        return;
    down = false;
    // Read before OnEndDrag, which may remove the node and make the drag look as if it had not
    // happened.
    const bool dragged = dragging.Get() != nullptr;
    if (Widget* widget = dragging.Get())
        widget->OnEndDrag(Event(canvasPoint));
    dragging.Reset();
    Target target = pressed;
    pressed.Reset();
    pressHit = {};
    Widget* widget = target.Get();
    if (!widget)
        return;
    widget->OnPointerUp(Event(canvasPoint));
    if (dragged)
        return;
    const Target released = FindHandler(scene.HitTest(canvasPoint), Wants::Pointer);
    // OnPointerUp may have removed, disabled or destroyed the target, so it is checked again
    // before the click.
    if (released.widget == widget && target.node.Get() && CanReact(target))
        widget->OnPointerClick(Event(canvasPoint));
}

void PointerInput::Cancel()
{
    // No point is given, so the last known one is used, which makes the delta zero.
    const Vec2 at = lastPosition;
    if (Widget* widget = dragging.Get())
        widget->OnEndDrag(Event(at));
    if (Widget* widget = pressed.Get())
        widget->OnPointerUp(Event(at));
    dragging.Reset();
    pressed.Reset();
    pressHit = {};
    down = false;
}

void PointerInput::Tap(Vec2 canvasPoint)
{
    Down(canvasPoint);
    Up(canvasPoint);
}

void PointerInput::Scroll(Vec2 canvasPoint, float notches)
{
    if (notches == 0)
        return;
    Target handler = FindHandler(scene.HitTest(canvasPoint), Wants::Scroll);
    // Built by hand because pressPosition and lastPosition belong to a press, which the wheel does
    // not need.
    if (CanReact(handler))
        handler.widget->OnScroll({canvasPoint, canvasPoint, {}}, notches);
}
