#pragma once

#include "engine/scene/draw_list.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

/// Where the 1080x1920 reference canvas lands in an output of some size: one uniform scale,
/// centred, with bars on the two sides (or top and bottom) that the canvas does not cover.
struct CanvasTransform {
    float scale = 1;
    float offsetX = 0;
    float offsetY = 0;

    [[nodiscard]] static CanvasTransform Fit(int outputWidth, int outputHeight)
    {
        const float width = static_cast<float>(std::max(outputWidth, 1));
        const float height = static_cast<float>(std::max(outputHeight, 1));
        const float scale = std::min(width / kCanvasWidth, height / kCanvasHeight);
        return { scale, (width - kCanvasWidth * scale) / 2, (height - kCanvasHeight * scale) / 2 };
    }

    [[nodiscard]] SDL_FPoint ToOutput(float x, float y) const { return { x * scale + offsetX, y * scale + offsetY }; }

    [[nodiscard]] SDL_FRect ToOutput(const Rect& rect) const
    {
        const SDL_FPoint origin = ToOutput(rect.x, rect.y);
        return { origin.x, origin.y, rect.width * scale, rect.height * scale };
    }

    /// The rectangle in whole output pixels, each edge rounded to the nearest pixel boundary so
    /// two rectangles that share an edge on the canvas share it in the output too.
    [[nodiscard]] SDL_Rect ToOutputPixels(const Rect& rect) const
    {
        const SDL_FPoint a = ToOutput(rect.x, rect.y);
        const SDL_FPoint b = ToOutput(rect.x + rect.width, rect.y + rect.height);
        const int x0 = static_cast<int>(std::lround(a.x));
        const int y0 = static_cast<int>(std::lround(a.y));
        const int x1 = static_cast<int>(std::lround(b.x));
        const int y1 = static_cast<int>(std::lround(b.y));
        return { x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0) };
    }

    /// The part of the output the canvas covers.
    [[nodiscard]] SDL_Rect CanvasArea() const { return ToOutputPixels({ 0, 0, kCanvasWidth, kCanvasHeight }); }
};
