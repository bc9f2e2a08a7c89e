#pragma once

#include "engine/scene/graphic.h"

#include <string>

/// A second copy of a shape drawn under it, moved and grown, in its own colour.
struct DropShadow {
    bool enabled = false;
    Color color { 0, 0, 0, 80 };
    Vec2 offset { 0, 8 }; // layout units, y down
    float spread = 0; // grows the shadow on every side
    float blur = 0; // width of its soft edge
};

/// A linear gradient from the image's colour to another.
struct Gradient {
    bool enabled = false;
    Color end;
    float angle = 0; // 0 = top to bottom, 90 = left to right
};

/// A filled shape or an image file over the node's rectangle: rectangle, rounded rectangle,
/// circle, ring or sector, in a colour or gradient, with an optional drop shadow. The fill
/// amount (0..1) cuts circles, rings and sectors to part of their sweep, clockwise from the
/// start angle, and rectangles to part of their width from the left.
class Image : public Graphic {
public:
    Image()
        : Graphic(true)
    {
    }

    [[nodiscard]] ShapeKind Shape() const { return shape; }
    void SetShape(ShapeKind value) { Set(shape, value); }
    [[nodiscard]] float CornerRadius() const { return cornerRadius; }
    void SetCornerRadius(float value) { Set(cornerRadius, value); }
    /// Width of a ring's band.
    [[nodiscard]] float Thickness() const { return thickness; }
    void SetThickness(float value) { Set(thickness, value); }
    /// Degrees clockwise from 12 o'clock.
    [[nodiscard]] float StartAngle() const { return startAngle; }
    void SetStartAngle(float value) { Set(startAngle, value); }
    [[nodiscard]] float SweepAngle() const { return sweepAngle; }
    void SetSweepAngle(float value) { Set(sweepAngle, value); }
    [[nodiscard]] float FillAmount() const { return fillAmount; }
    void SetFillAmount(float value);
    [[nodiscard]] const Gradient& GetGradient() const { return gradient; }
    void SetGradient(const Gradient& value);
    [[nodiscard]] const DropShadow& Shadow() const { return shadow; }
    void SetShadow(const DropShadow& value);
    /// An image file drawn in place of the shape, tinted by the colour; relative paths are
    /// under the assets folder. Empty for none.
    [[nodiscard]] const std::string& ImagePath() const { return imagePath; }
    void SetImagePath(std::string value);

    void Draw(DrawContext& context) const override;

private:
    template <typename T> void Set(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        MarkChanged();
    }
    [[nodiscard]] ShapeCommand MakeShape(
        const DrawContext& context, Rect layoutRect, Color color, bool withGradient) const;

    ShapeKind shape = ShapeKind::Rectangle;
    float cornerRadius = 0;
    float thickness = 10;
    float startAngle = 0;
    float sweepAngle = 360;
    float fillAmount = 1;
    Gradient gradient;
    DropShadow shadow;
    std::string imagePath;
};
