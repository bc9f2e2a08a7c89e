#pragma once

#include "engine/scene/signal.h"
#include "engine/scene/widget.h"

#include <functional>

/// Makes its node clickable: press and release over it calls the click listeners. While
/// pressed the node and its children shrink a little and darken.
class Button : public Widget {
public:
    /// Calls listener on every click while the subscription lives.
    Subscription OnClick(std::function<void()> listener) { return clicked.Connect(std::move(listener)); }
    [[nodiscard]] Signal<>& Clicked() { return clicked; }

    [[nodiscard]] bool Interactable() const { return interactable; }
    void SetInteractable(bool value);
    [[nodiscard]] bool Pressed() const { return pressed; }
    /// Scale and brightness (0..1) of the pressed look; 1 and 1 for none.
    void SetPressedLook(float scale, float tint);

    /// Clicks as a tap would, if the button and its node can take one.
    void Click();

    [[nodiscard]] bool RaycastTarget() const override { return true; }
    [[nodiscard]] bool HandlesPointer() const override { return true; }
    [[nodiscard]] bool IsInteractable() const override { return interactable; }
    void ModifyAppearance(Appearance& appearance) const override;
    void OnPointerDown(const PointerEvent& event) override;
    void OnPointerUp(const PointerEvent& event) override;
    void OnPointerClick(const PointerEvent& event) override;

private:
    void SetPressed(bool value);

    Signal<> clicked;
    bool interactable = true;
    bool pressed = false;
    float pressedScale = 0.94f;
    float pressedTint = 0.85f;
};
