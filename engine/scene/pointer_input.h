#pragma once

#include "engine/scene/geometry.h"
#include "engine/scene/node.h"

class Scene;
class Widget;

/// Turns one pointer (the mouse, or the first finger) into widget events on a scene. A press
/// goes to the nearest node, from the topmost one hit upwards, with a widget that handles the
/// pointer; releasing over that same widget clicks it. Moving further than a small threshold
/// while pressed starts a drag on the nearest widget that handles drags; a drag never ends in a
/// click, and it ends the press of any other widget. Points are on the reference canvas.
class PointerInput {
public:
    explicit PointerInput(Scene& scene)
        : scene(scene)
    {
    }

    void Down(Vec2 canvasPoint);
    void Move(Vec2 canvasPoint);
    void Up(Vec2 canvasPoint);
    /// Ends a press or drag without a click (the window lost focus).
    void Cancel();
    /// Down and up at one point.
    void Tap(Vec2 canvasPoint);
    /// The mouse wheel turned by `notches` (up positive) with the pointer at a point: goes to
    /// the nearest widget from the node hit upwards that takes the wheel.
    void Scroll(Vec2 canvasPoint, float notches);

    [[nodiscard]] bool IsDown() const { return down; }
    /// The node of the widget being pressed, if it still exists.
    [[nodiscard]] Node* PressedNode() const { return pressed.node.Get(); }
    [[nodiscard]] bool Dragging() const { return dragging.node.Get() != nullptr; }

    /// Canvas distance the pointer must move while down before a drag starts.
    static constexpr float kDragThreshold = 12;

private:
    /// A widget reached through its node, so a node destroyed mid-press is never touched.
    struct Target {
        NodeRef node;
        Widget* widget = nullptr;
        [[nodiscard]] Widget* Get() const { return node.Get() ? widget : nullptr; }
        void Reset() { *this = {}; }
    };
    enum class Wants { Pointer, Drag, Scroll };
    [[nodiscard]] Target FindHandler(Node* from, Wants wants) const;
    [[nodiscard]] static bool CanReact(const Target& target);
    [[nodiscard]] PointerEvent Event(Vec2 point) const { return { point, pressPosition, point - lastPosition }; }

    Scene& scene;
    Target pressed;
    Target dragging;
    NodeRef pressHit; // the node hit at the press, where a drag looks for its handler
    Vec2 pressPosition;
    Vec2 lastPosition;
    bool down = false;
};
