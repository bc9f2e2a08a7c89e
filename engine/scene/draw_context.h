#pragma once

#include "engine/scene/draw_list.h"
#include "engine/scene/geometry.h"

#include <filesystem>
#include <string>

/// What a widget needs to draw its node in one frame: the list to add to, where the node's
/// laid-out rectangle lands on the canvas, and the opacity and tint inherited from above.
struct DrawContext {
    /// A rectangle in the node's layout coordinates, as the renderer should draw it.
    struct Placed {
        Rect rect;
        float rotation = 0;
        float scaleX = 1;
        float scaleY = 1;
    };

    DrawList& list;
    Affine2D world; // laid-out canvas coordinates to drawn ones
    Rect layoutRect; // the node's laid-out rectangle
    float alpha = 1;
    float tint = 1;
    const std::filesystem::path& assetsDir;

    [[nodiscard]] Placed Place(const Rect& rect) const;
    /// The colour with the inherited opacity and tint applied.
    [[nodiscard]] Color Apply(Color color) const;
    /// An asset path relative to the assets folder made absolute; absolute paths stay.
    [[nodiscard]] std::string ResolveAsset(const std::string& path) const;
};
