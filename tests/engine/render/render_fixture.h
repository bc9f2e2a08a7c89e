/*
 * Renders frames into memory and reads them back, so that tests can check pixels without a window.
 * The fixture builds a target and loads the fonts, then ties both to a renderer; a test fills a
 * draw list, draws it and probes the target. One probe maps a canvas point through the renderer's
 * own transform, another scans the output for the bounds of what was drawn. Tests that need their
 * own renderer can call the static makers directly.
 */
#pragma once

#include "engine/backend/render/font_library.h"
#include "engine/backend/render/offscreen_target.h"
#include "engine/backend/render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>

// The channels are bytes, which a stream would print as characters, so they are widened to int to
// keep failure messages readable.
inline std::ostream& operator<<(std::ostream& out, const Color& color)
{
    return out << "rgba(" << int(color.r) << ", " << int(color.g) << ", " << int(color.b) << ", " << int(color.a)
               << ")";
}

// Largest gap in red, green or blue; alpha does not count. White against { 220, 30, 40 } gives
// max(35, 225, 215) = 225.
inline int Distance(Color a, Color b)
{
    return std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b) });
}

/// An output rectangle in pixels, inclusive of both ends.
struct PixelBox {
    // The defaults describe an empty box: the inclusive width is -1 - 0 + 1 = 0.
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    [[nodiscard]] int Height() const { return bottom - top + 1; }
    [[nodiscard]] int Width() const { return right - left + 1; }
};

/// A 540x960 offscreen target (half the canvas) with a renderer writing in the game's font
/// on a plain white canvas.
struct RenderFixture : testing::Test {
    static constexpr Color kWhite { 255, 255, 255, 255 };
    static constexpr Color kBars { 14, 12, 22, 255 };

    explicit RenderFixture(int width = 540, int height = 960)
        : target(MakeTarget(width, height))
        , fonts(MakeFonts())
        , renderer(target->GetRenderer(), width, height, fonts.get(), { kBars, kWhite, {}, target->DrawSurface() })
    {
    }

    static std::unique_ptr<OffscreenTarget> MakeTarget(int width, int height)
    {
        auto made = OffscreenTarget::Create(width, height);
        // Runs while the constructor initialises its members, where ASSERT macros cannot be used,
        // so a failure is thrown with its message.
        if (!made)
            throw std::runtime_error(made.GetError().message);
        return std::move(made.Value());
    }

    static std::unique_ptr<FontLibrary> MakeFonts()
    {
        auto found = FontLibrary::Find();
        if (!found)
            throw std::runtime_error(found.GetError().message);
        return std::move(found.Value());
    }

    /// The output pixel under a point of the canvas.
    [[nodiscard]] Color At(float canvasX, float canvasY) const
    {
        // Floor picks the pixel that holds the point: at half scale, canvas x 245 maps to 122.5
        // and pixel 122 is read.
        const SDL_FPoint point = renderer.Transform().ToOutput(canvasX, canvasY);
        return target->PixelAt(static_cast<int>(std::floor(point.x)), static_cast<int>(std::floor(point.y)));
    }

    /// The smallest box holding every pixel that differs from the background; none if all match.
    [[nodiscard]] std::optional<PixelBox> InkBox(Color background, int threshold = 40) const
    {
        std::optional<PixelBox> box;
        const SDL_Surface& pixels = target->Pixels();
        for (int y = 0; y < pixels.h; ++y) {
            const auto* row
                = reinterpret_cast<const Uint32*>(static_cast<const std::uint8_t*>(pixels.pixels) + y * pixels.pitch);
            for (int x = 0; x < pixels.w; ++x) {
                Color pixel;
                SDL_GetRGBA(row[x], pixels.format, &pixel.r, &pixel.g, &pixel.b, &pixel.a);
                if (Distance(pixel, background) <= threshold)
                    continue;
                if (!box)
                    box = PixelBox { x, y, x, y };
                box->left = std::min(box->left, x);
                box->right = std::max(box->right, x);
                box->top = std::min(box->top, y);
                box->bottom = std::max(box->bottom, y);
            }
        }
        return box;
    }

    // The order of these three matters: members are initialised as declared, and the renderer
    // takes pointers from the first two. Destruction runs backwards, so the renderer goes before
    // what it draws with.
    std::unique_ptr<OffscreenTarget> target;
    std::unique_ptr<FontLibrary> fonts;
    Renderer renderer;
};

inline TextCommand MakeText(std::string text, Rect rect, float size = 60)
{
    TextCommand command;
    command.runs.push_back({ std::move(text), size, { 20, 20, 20, 255 }, false });
    command.rect = rect;
    return command;
}
