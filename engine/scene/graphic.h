#pragma once

#include "engine/scene/draw_list.h"
#include "engine/scene/widget.h"

/// A widget that draws in a colour: images and texts. Colour tweens and fades work on it.
class Graphic : public Widget {
public:
    [[nodiscard]] Color GetColor() const { return color; }
    void SetColor(Color value)
    {
        if (color == value)
            return;
        color = value;
        MarkChanged();
    }
    /// The colour's alpha as 0..1.
    [[nodiscard]] float Opacity() const { return static_cast<float>(color.a) / 255.0f; }
    void SetOpacity(float value) { SetColor(Color { color.r, color.g, color.b, 255 }.WithAlpha(value)); }

    [[nodiscard]] bool RaycastTarget() const override { return raycastTarget; }
    void SetRaycastTarget(bool value) { raycastTarget = value; }

protected:
    explicit Graphic(bool raycastTarget)
        : raycastTarget(raycastTarget)
    {
    }

private:
    Color color;
    bool raycastTarget;
};
