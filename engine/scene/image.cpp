/*
 * Turns an image's settings into draw commands. Draw adds the shadow first, so it lies underneath,
 * then either the image file or the shape. Shadow and shape share MakeShape, which applies fill,
 * placement and inherited tint.
 */
#include "engine/scene/image.h"

#include "engine/scene/draw_context.h"

#include <algorithm>

void Image::SetFillAmount(float value)
{
    // Clamping comes before the comparison in Set, so 1.2 on a full image marks no change.
    Set(fillAmount, std::clamp(value, 0.0f, 1.0f));
}

void Image::SetGradient(const Gradient& value)
{
    gradient = value;
    MarkChanged();
}

void Image::SetShadow(const DropShadow& value)
{
    shadow = value;
    MarkChanged();
}

void Image::SetImagePath(std::string value)
{
    Set(imagePath, value);
}

ShapeCommand Image::MakeShape(const DrawContext& context, Rect layoutRect, Color color, bool withGradient) const
{
    ShapeCommand command;
    command.kind = shape;
    const bool radial = shape == ShapeKind::Circle || shape == ShapeKind::Ring || shape == ShapeKind::Sector;
    // Trimmed before placing, so the left edge stays put even when rotated: a width of 200 at 0.25
    // becomes 50, and the centre follows.
    if (fillAmount < 1 && !radial)
        layoutRect.width *= fillAmount;
    const DrawContext::Placed placed = context.Place(layoutRect);
    // One radius or band width cannot stretch two ways, so the smaller scale is used.
    const float scale = std::min(placed.scaleX, placed.scaleY);
    command.rect = placed.rect;
    command.rotation = placed.rotation;
    command.color = context.Apply(color);
    command.cornerRadius = cornerRadius * scale;
    command.thickness = thickness * scale;
    command.startAngle = startAngle;
    command.sweepAngle = sweepAngle;
    if (radial && fillAmount < 1) {
        // A circle has no sweep of its own, so a partial one becomes a sector: 360 degrees at 0.25
        // sweeps 90.
        command.sweepAngle = sweepAngle * fillAmount;
        if (shape == ShapeKind::Circle)
            command.kind = ShapeKind::Sector;
    }
    if (withGradient && gradient.enabled) {
        command.gradient = true;
        command.gradientEnd = context.Apply(gradient.end);
        command.gradientAngle = gradient.angle;
    }
    return command;
}

void Image::Draw(DrawContext& context) const
{
    if (fillAmount <= 0)
        return;
    if (shadow.enabled) {
        const Rect& base = context.layoutRect;
        // Spread 4 and offset (0, 8) turn a 100x50 rectangle at the origin into 108x58 at (-4, 4).
        const Rect shadowRect { base.x + shadow.offset.x - shadow.spread, base.y + shadow.offset.y - shadow.spread,
            base.width + 2 * shadow.spread, base.height + 2 * shadow.spread };
        ShapeCommand command = MakeShape(context, shadowRect, shadow.color, false);
        const float scale = std::min(context.world.ScaleX(), context.world.ScaleY());
        // The radius grows with the spread so the shadow's corners stay concentric with the
        // shape's.
        if (command.kind == ShapeKind::RoundedRectangle)
            command.cornerRadius += shadow.spread * scale;
        command.feather = shadow.blur * scale;
        // An image file casts the shadow of its rectangle.
        if (command.color.a > 0)
            context.list.Add(std::move(command));
    }
    if (!imagePath.empty()) {
        const DrawContext::Placed placed = context.Place(context.layoutRect);
        context.list.Add(
            ImageCommand { context.ResolveAsset(imagePath), placed.rect, context.Apply(GetColor()), placed.rotation });
        return;
    }
    ShapeCommand command = MakeShape(context, context.layoutRect, GetColor(), true);
    // A transparent start colour still draws when the gradient ends in a visible one.
    if (command.color.a > 0 || (command.gradient && command.gradientEnd.a > 0))
        context.list.Add(std::move(command));
}
