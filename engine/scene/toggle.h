#pragma once

#include "engine/scene/node.h"
#include "engine/scene/signal.h"
#include "engine/scene/widget.h"

#include <functional>

/// An on/off switch: a click flips it; its checkmark node is shown while it is on.
class Toggle : public Widget {
public:
    explicit Toggle(bool isOn = false)
        : isOn(isOn)
    {
    }

    [[nodiscard]] bool IsOn() const { return isOn; }
    void SetIsOn(bool value, Notify notify = Notify::Listeners);
    /// Calls listener with the new state on every change while the subscription lives.
    Subscription OnValueChanged(std::function<void(bool)> listener) { return changed.Connect(std::move(listener)); }
    [[nodiscard]] Signal<bool>& ValueChanged() { return changed; }

    /// The node shown while on (usually a child); null for none.
    void SetCheckmark(Node* node);
    [[nodiscard]] Node* Checkmark() const { return checkmark.Get(); }

    [[nodiscard]] bool Interactable() const { return interactable; }
    void SetInteractable(bool value) { interactable = value; }

    [[nodiscard]] bool RaycastTarget() const override { return true; }
    [[nodiscard]] bool HandlesPointer() const override { return true; }
    [[nodiscard]] bool IsInteractable() const override { return interactable; }
    void OnPointerClick(const PointerEvent& event) override;

private:
    void ShowCheckmark() const;

    Signal<bool> changed;
    NodeRef checkmark;
    bool isOn = false;
    bool interactable = true;
};
