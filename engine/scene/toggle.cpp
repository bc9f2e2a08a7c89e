/*
 * Keeps the on/off state and the checkmark node's visibility in step, with clicks going through
 * SetIsOn.
 */
#include "engine/scene/toggle.h"

void Toggle::SetIsOn(bool value, Notify notify)
{
    if (isOn == value)
        return;
    // Stored before Emit, so a listener setting the same value again returns early.
    isOn = value;
    ShowCheckmark();
    MarkChanged();
    if (notify == Notify::Listeners)
        changed.Emit(isOn);
}

void Toggle::SetCheckmark(Node* node)
{
    checkmark = node ? node->Ref() : NodeRef {};
    ShowCheckmark();
}

void Toggle::ShowCheckmark() const
{
    if (Node* node = checkmark.Get())
        node->SetActive(isOn);
}

void Toggle::OnPointerClick(const PointerEvent&)
{
    SetIsOn(!isOn);
}
