#pragma once

#include "engine/scene/node.h"
#include "engine/scene/signal.h"
#include "engine/scene/widget.h"

#include <functional>

/// A horizontal value between a minimum and a maximum, shown by a fill node whose right
/// anchor follows the value; pressing or dragging on it sets the value under the pointer
/// unless it is not interactable (a progress bar).
class Slider : public Widget {
public:
    [[nodiscard]] float Value() const { return value; }
    void SetValue(float newValue, Notify notify = Notify::Listeners);
    [[nodiscard]] float Min() const { return minimum; }
    [[nodiscard]] float Max() const { return maximum; }
    /// Sets the range and clamps the value into it.
    void SetRange(float min, float max);
    /// The value as 0..1 of the range.
    [[nodiscard]] float NormalizedValue() const;
    void SetNormalizedValue(float fraction, Notify notify = Notify::Listeners);

    Subscription OnValueChanged(std::function<void(float)> listener) { return changed.Connect(std::move(listener)); }
    [[nodiscard]] Signal<float>& ValueChanged() { return changed; }

    /// The node stretched from the left to the value (usually a child); null for none.
    void SetFill(Node* node);
    [[nodiscard]] Node* Fill() const { return fill.Get(); }

    [[nodiscard]] bool Interactable() const { return interactable; }
    void SetInteractable(bool value) { interactable = value; }

    [[nodiscard]] bool RaycastTarget() const override { return true; }
    [[nodiscard]] bool HandlesPointer() const override { return true; }
    [[nodiscard]] bool HandlesDrag() const override { return true; }
    [[nodiscard]] bool IsInteractable() const override { return interactable; }
    void OnPointerDown(const PointerEvent& event) override;
    void OnDrag(const PointerEvent& event) override;

private:
    void ShowFill() const;
    void SetFromPointer(Vec2 canvasPoint);

    Signal<float> changed;
    NodeRef fill;
    float value = 0;
    float minimum = 0;
    float maximum = 1;
    bool interactable = true;
};
