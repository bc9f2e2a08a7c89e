#pragma once

#include "engine/scene/geometry.h"

class Node;
struct DrawContext;

/// Where the pointer is, on the canvas, for the widget that it is pressing or dragging.
struct PointerEvent {
    Vec2 position;
    Vec2 pressPosition; // where the press began
    Vec2 delta; // movement since the last event
};

/// Whether setting a control's value calls its listeners.
enum class Notify { Listeners, Silently };

/// How a widget changes the look of its node and everything under it while it draws (a
/// pressed button shrinks and darkens).
struct Appearance {
    float scale = 1;
    float tint = 1; // multiplies red, green and blue
};

/// Something attached to a node that draws it, reacts to the pointer, or both. Widgets live
/// exactly as long as their node.
class Widget {
public:
    Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;
    virtual ~Widget() = default;

    [[nodiscard]] bool Attached() const { return owner != nullptr; }
    /// The node this widget is attached to; only once attached.
    [[nodiscard]] Node& Owner() const;

    /// Adds this widget's draw commands for one frame.
    virtual void Draw(DrawContext& context) const { (void)context; }
    virtual void ModifyAppearance(Appearance& appearance) const { (void)appearance; }
    /// Whether the node's rectangle catches the pointer because of this widget.
    [[nodiscard]] virtual bool RaycastTarget() const { return false; }

    // Pointer handling: the pointer goes to the nearest node, from the one hit upwards, that
    // has a widget handling it.
    [[nodiscard]] virtual bool HandlesPointer() const { return false; }
    [[nodiscard]] virtual bool HandlesDrag() const { return false; }
    /// A handling widget that is not interactable swallows the pointer and does nothing.
    [[nodiscard]] virtual bool IsInteractable() const { return true; }
    virtual void OnPointerDown(const PointerEvent& event) { (void)event; }
    /// The press ended, over the widget or not (or was taken over by a drag).
    virtual void OnPointerUp(const PointerEvent& event) { (void)event; }
    /// Press and release over the same widget.
    virtual void OnPointerClick(const PointerEvent& event) { (void)event; }
    virtual void OnBeginDrag(const PointerEvent& event) { (void)event; }
    virtual void OnDrag(const PointerEvent& event) { (void)event; }
    virtual void OnEndDrag(const PointerEvent& event) { (void)event; }
    /// The mouse wheel turned over the widget: notches up (positive) or down (negative).
    [[nodiscard]] virtual bool HandlesScroll() const { return false; }
    virtual void OnScroll(const PointerEvent& event, float notches)
    {
        (void)event;
        (void)notches;
    }

protected:
    /// Tells the tree that what this widget draws changed.
    void MarkChanged() const;

private:
    friend class Node;
    Node* owner = nullptr;
};
