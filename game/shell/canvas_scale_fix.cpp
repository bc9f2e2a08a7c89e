/*
 * Picks a width-or-height weight from the screen's shape and blends the two screen-to-canvas
 * ratios with it into one scale.
 */
#include "game/shell/canvas_scale_fix.h"

#include "engine/scene/draw_list.h"

#include <algorithm>
#include <cmath>

CanvasScaleFix::CanvasScaleFix(int screenWidth, int screenHeight)
    : screenWidth(std::max(screenWidth, 1))
    , screenHeight(std::max(screenHeight, 1))
    , matchWidthOrHeight(MatchFor(screenWidth, screenHeight))
{
}

float CanvasScaleFix::MatchFor(int screenWidth, int screenHeight)
{
    // Sizes below 1 count as 1, which keeps the division defined.
    const float width = static_cast<float>(std::max(screenWidth, 1));
    const float height = static_cast<float>(std::max(screenHeight, 1));
    return height / width <= kSquareScreenRatio ? 1.0f : 0.5f;
}

float CanvasScaleFix::ScaleFactor() const
{
    const float widthLog = std::log2(static_cast<float>(screenWidth) / kCanvasWidth);
    const float heightLog = std::log2(static_cast<float>(screenHeight) / kCanvasHeight);
    // With weight 0.5, ratios of 2 and 0.5 have logarithms 1 and -1; their middle is 0, a scale of
    // exactly 1.
    return std::exp2(widthLog + (heightLog - widthLog) * matchWidthOrHeight);
}
