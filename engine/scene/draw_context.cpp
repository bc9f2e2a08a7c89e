/*
 * Converts a widget's layout rectangle, colour and asset path into the values that draw commands
 * carry.
 */
#include "engine/scene/draw_context.h"

#include <algorithm>

DrawContext::Placed DrawContext::Place(const Rect& rect) const
{
    // Only the centre is mapped; size is scaled about it and rotation is returned separately. With
    // a plain scale of 2, a 100x50 rectangle centred on (200, 100) becomes 200x100 with its corner
    // at (300, 150).
    const Vec2 centre = world.Apply({ rect.x + rect.width / 2, rect.y + rect.height / 2 });
    Placed placed;
    placed.scaleX = world.ScaleX();
    placed.scaleY = world.ScaleY();
    placed.rotation = world.RotationDegrees();
    const float width = rect.width * placed.scaleX;
    const float height = rect.height * placed.scaleY;
    placed.rect = { centre.x - width / 2, centre.y - height / 2, width, height };
    return placed;
}

Color DrawContext::Apply(Color color) const
{
    const float factor = std::clamp(tint, 0.0f, 1.0f);
    auto scale = [factor](std::uint8_t channel) {
        // Adding 0.5 rounds to nearest: 255 at factor 0.5 gives 128.
        return static_cast<std::uint8_t>(static_cast<float>(channel) * factor + 0.5f);
    };
    return Color { scale(color.r), scale(color.g), scale(color.b), color.a }.WithAlpha(alpha);
}

std::string DrawContext::ResolveAsset(const std::string& path) const
{
    const std::filesystem::path file(path);
    if (file.is_absolute() || assetsDir.empty())
        return file.string();
    return (assetsDir / file).string();
}
