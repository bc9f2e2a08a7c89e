/*
 * Holds a number between two ends, which may be given in either order, and stretches a fill node
 * to match; a press or drag becomes a fraction of the width and goes through the same SetValue as
 * code does.
 */
#include "engine/scene/slider.h"

#include <algorithm>

void Slider::SetValue(float newValue, Notify notify)
{
    // std::clamp needs its low end first, so a range from 10 down to 0 is sorted here.
    newValue = std::clamp(newValue, std::min(minimum, maximum), std::max(minimum, maximum));
    if (newValue == value)
        return;
    value = newValue;
    ShowFill();
    MarkChanged();
    if (notify == Notify::Listeners)
        changed.Emit(value);
}

void Slider::SetRange(float min, float max)
{
    minimum = min;
    maximum = max;
    const float clamped = std::clamp(value, std::min(min, max), std::max(min, max));
    // SetValue returns early on an equal value, yet the fill must move: 5 is half of 0..10 but a
    // quarter of 0..20.
    if (clamped != value)
        SetValue(clamped);
    else
        ShowFill();
}

float Slider::NormalizedValue() const
{
    if (maximum == minimum)
        return 0;
    return std::clamp((value - minimum) / (maximum - minimum), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float fraction, Notify notify)
{
    SetValue(minimum + std::clamp(fraction, 0.0f, 1.0f) * (maximum - minimum), notify);
}

void Slider::SetFill(Node* node)
{
    fill = node ? node->Ref() : NodeRef {};
    ShowFill();
}

void Slider::ShowFill() const
{
    Node* node = fill.Get();
    if (!node)
        return;
    RectLayout layout = node->Layout();
    // With the left anchor at 0.2 and a half-way value: 0.2 + 0.8 * 0.5 = 0.6.
    layout.anchorMax.x = layout.anchorMin.x + (1 - layout.anchorMin.x) * NormalizedValue();
    node->SetLayout(layout);
}

void Slider::SetFromPointer(Vec2 canvasPoint)
{
    Affine2D inverse;
    if (!Owner().WorldTransform().Inverse(inverse))
        return;
    const Rect rect = Owner().LayoutRect();
    if (rect.width <= 0)
        return;
    SetNormalizedValue((inverse.Apply(canvasPoint).x - rect.x) / rect.width);
}

void Slider::OnPointerDown(const PointerEvent& event)
{
    SetFromPointer(event.position);
}

void Slider::OnDrag(const PointerEvent& event)
{
    SetFromPointer(event.position);
}
