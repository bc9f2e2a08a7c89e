/*
 * Turns pointer events into a pressed look and a click signal. Down and up only change the look; a
 * click is an event of its own and goes through Click, which code may also call directly.
 */
#include "engine/scene/button.h"

#include "engine/scene/node.h"

void Button::SetInteractable(bool value)
{
    interactable = value;
    // A button disabled while held would otherwise keep its pressed look until the pointer went
    // up.
    if (!value)
        SetPressed(false);
}

void Button::SetPressedLook(float scale, float tint)
{
    pressedScale = scale;
    pressedTint = tint;
    if (pressed)
        MarkChanged();
}

void Button::Click()
{
    if (!interactable || !Attached() || !Owner().ActiveInHierarchy() || !Owner().InteractableInHierarchy())
        return;
    clicked.Emit();
}

void Button::ModifyAppearance(Appearance& appearance) const
{
    if (!pressed)
        return;
    appearance.scale *= pressedScale;
    appearance.tint *= pressedTint;
}

void Button::SetPressed(bool value)
{
    if (pressed == value)
        return;
    pressed = value;
    MarkChanged();
}

void Button::OnPointerDown(const PointerEvent&)
{
    SetPressed(true);
}

void Button::OnPointerUp(const PointerEvent&)
{
    SetPressed(false);
}

void Button::OnPointerClick(const PointerEvent&)
{
    Click();
}
