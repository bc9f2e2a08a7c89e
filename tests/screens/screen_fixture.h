/*
 * Turns the scene of a test game into pixels and pixel rectangles that tests can compare. A
 * ScreenShooter owns one offscreen capture of fixed size: Shoot() draws the scene into it and
 * copies the result to a Picture, while ToPixels() and InkOf() ask the same renderer where canvas
 * rectangles and laid-out texts land, so their boxes share the picture's coordinates. DrawnTexts()
 * finds the nodes worth measuring. The functions are inline because several test sources include
 * this header.
 */
#pragma once

#include "engine/backend/headless/screen_capture.h"
#include "engine/backend/render/offscreen_target.h"
#include "engine/backend/render/renderer.h"
#include "engine/scene/geometry.h"
#include "engine/scene/node.h"
#include "engine/scene/text.h"
#include "tests/support/game/test_game.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The pixels of one drawing, row by row, 0xRRGGBBAA.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // There is no range check; x and y must lie within the picture. In a picture 540 wide, (3, 2)
    // is index 1083.
    [[nodiscard]] std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    bool operator==(const Picture&) const = default;
};

/// An area of the output, in whole pixels.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;

    [[nodiscard]] bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    [[nodiscard]] bool Overlaps(const PixelBox& other) const
    {
        // Boxes that only touch do not overlap, as right and bottom are exclusive: 0 to 10 and 10
        // to 20 share no pixel.
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    [[nodiscard]] PixelBox Grown(int margin) const
    {
        return {left - margin, top - margin, right + margin, bottom + margin};
    }
};

/// Draws the scene of a test game at the phone size and reads the pixels back.
class ScreenShooter {
public:
    static constexpr int kWidth = 540;
    static constexpr int kHeight = 960;

    ScreenShooter();

    [[nodiscard]] Picture Shoot(TestGame& game);
    // The shooter keeps ownership, so it must outlive whoever holds this reference.
    [[nodiscard]] ScreenCapture& Capture() { return *capture; }

    /// A canvas rectangle in output pixels.
    [[nodiscard]] PixelBox ToPixels(const Rect& canvasRect) const;
    /// Where the text of a node is drawn (its laid-out glyphs), in output pixels.
    [[nodiscard]] PixelBox InkOf(const Node& textNode);

private:
    std::unique_ptr<ScreenCapture> capture;
};

/// Every Text node that draws under the root.
[[nodiscard]] std::vector<const Node*> DrawnTexts(const Node& root);

inline ScreenShooter::ScreenShooter()
{
    // A constructor cannot return a Result, so a failure is thrown and no shooter exists without a
    // capture.
    auto made = ScreenCapture::Create(kWidth, kHeight);
    if (!made)
        throw std::runtime_error(made.GetError().message);
    capture = std::move(made.Value());
}

inline Picture ScreenShooter::Shoot(TestGame& game)
{
    capture->Draw(game.GetEngine().GetScene());
    const OffscreenTarget& target = capture->Target();
    Picture picture {target.Width(), target.Height(), {}};
    picture.pixels.reserve(static_cast<std::size_t>(picture.width * picture.height));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Color color = target.PixelAt(x, y);
            // Each channel is widened before the shift, since shifting a red of 128 or more by 24
            // would not fit a signed int. Red 255, green 128, blue 0 and alpha 255 give
            // 0xFF8000FF. The loops go row by row, as At() expects.
            picture.pixels.push_back(static_cast<std::uint32_t>(color.r) << 24
                | static_cast<std::uint32_t>(color.g) << 16 | static_cast<std::uint32_t>(color.b) << 8 | color.a);
        }
    }
    return picture;
}

inline PixelBox ScreenShooter::ToPixels(const Rect& canvasRect) const
{
    const SDL_Rect box = capture->GetRenderer().Transform().ToOutputPixels(canvasRect);
    // Turns a size into exclusive edges: x 10 with width 20 gives right 30.
    return {box.x, box.y, box.x + box.w, box.y + box.h};
}

inline PixelBox ScreenShooter::InkOf(const Node& textNode)
{
    // The node must carry a Text widget; the pointer is not checked.
    const Text& text = *textNode.GetWidget<Text>();
    // Gives the renderer the text's runs, rectangle and layout settings, so that the layout
    // measured is the one drawn. A new setting that changes the layout has to be copied here too.
    TextCommand command;
    command.runs = text.ResolvedRuns();
    command.rect = textNode.WorldRect();
    command.align = text.Align();
    command.verticalAlign = text.GetVerticalAlign();
    command.wrap = text.Wrap();
    command.lineSpacing = text.LineSpacing();
    const TextLayout* layout = capture->GetRenderer().LayoutOf(command);
    const SDL_FPoint origin = capture->GetRenderer().Transform().ToOutput(command.rect.x, command.rect.y);
    // A text that lays out to nothing has the box 0, 0, 0, 0.
    if (!layout || layout->spans.empty())
        return {};
    float left = 1e9F, top = 1e9F, right = -1e9F, bottom = -1e9F;
    for (const TextSpan& span : layout->spans) {
        left = std::min(left, span.x);
        top = std::min(top, span.top);
        right = std::max(right, span.x + span.width);
        bottom = std::max(bottom, span.top + span.height);
    }
    // Spans are relative to the rectangle's corner, so its output position is added. Rounding goes
    // outwards to cover partly touched pixels: 10.4 to 50.2 becomes 10 to 51.
    return {static_cast<int>(std::floor(origin.x + left)), static_cast<int>(std::floor(origin.y + top)),
        static_cast<int>(std::ceil(origin.x + right)), static_cast<int>(std::ceil(origin.y + bottom))};
}

inline std::vector<const Node*> DrawnTexts(const Node& root)
{
    std::vector<const Node*> texts;
    const auto collect = [&texts](const Node& node, const auto& self) -> void {
        // Returning here drops the whole subtree, since children of a hidden, destroyed or fully
        // transparent node are not drawn either.
        if (!node.ActiveSelf() || node.Destroyed() || node.AlphaInHierarchy() <= 0)
            return;
        if (const Text* text = node.GetWidget<Text>(); text && !text->GetText().empty())
            texts.push_back(&node);
        for (const auto& child : node.Children())
            self(*child, self);
    };
    // The walk looks only at each node's own active flag, so inactive ancestors of the root are
    // ruled out once, here.
    if (root.ActiveInHierarchy())
        collect(root, collect);
    return texts;
}
