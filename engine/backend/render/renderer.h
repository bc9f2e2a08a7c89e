#pragma once

#include "engine/backend/render/canvas_transform.h"
#include "engine/backend/render/image_cache.h"
#include "engine/backend/render/sdl_handles.h"
#include "engine/backend/render/shape_mesh.h"
#include "engine/backend/render/text_renderer.h"
#include "engine/scene/draw_list.h"

#include <cstddef>
#include <optional>
#include <vector>

class FontLibrary;

struct RendererOptions {
    Color barColor { 14, 12, 22, 255 }; // the bars beside a canvas that does not fill the output
    Color canvasColor { 0, 0, 0, 255 }; // under everything the draw list draws
    TextCacheLimits textCache;
    /// The surface a software renderer draws into, when the caller knows it (a window's is
    /// found without it): shapes are then filled straight into it, which costs far less than
    /// the software renderer's own triangles. Borrowed; it must outlive the renderer.
    SDL_Surface* softwareTarget = nullptr;
};

/// Draws a frame's draw list with an SDL renderer: the reference canvas scaled uniformly and
/// centred in the output, shapes as anti-aliased geometry, images and texts as cached
/// textures. Works the same on a window's renderer and on the software renderer of an
/// offscreen target.
class Renderer {
public:
    struct Stats {
        TextRenderer::Stats text;
        std::size_t cachedImages = 0;
        /// Frames drawn on a software target that still held the last one's picture: drawn
        /// again only where they differ (none at all when they do not), and the rest.
        std::size_t partFrames = 0;
        std::size_t wholeFrames = 0;
        /// Of those, frames started from a kept picture of their first, unchanged commands.
        std::size_t underlaidFrames = 0;
        /// Times the picture of a frame's first commands was drawn whole to be kept.
        std::size_t underlaysTaken = 0;
    };

    /// renderer is borrowed and must outlive this object; fonts may be null (texts are then
    /// skipped with a warning) and must outlive it too.
    Renderer(
        SDL_Renderer* renderer, int outputWidth, int outputHeight, FontLibrary* fonts, RendererOptions options = {});

    /// Follows a resized window.
    void SetOutputSize(int outputWidth, int outputHeight);

    /// Clears the output and draws the list back to front; the caller presents. On a software
    /// target that still holds the frame drawn last, only the pixels where the lists differ
    /// are drawn again, to the same result.
    void Draw(const DrawList& list);
    /// The next Draw draws every pixel and every command: for a target whose pixels changed
    /// behind the renderer.
    void ForgetDrawnFrame()
    {
        drawn.valid = false;
        underlay.valid = false;
    }

    /// The output pixels the last Draw changed, when it drew straight into a software
    /// target's surface (an empty rectangle when none changed); none when it drew through
    /// SDL's renderer, which may have changed any. A window's software present need send
    /// only these to the display.
    [[nodiscard]] std::optional<SDL_Rect> ChangedArea() const { return changedArea; }

    [[nodiscard]] const CanvasTransform& Transform() const { return transform; }
    [[nodiscard]] Stats GetStats() const;
    /// The laid-out text of a command at the output's scale, in output pixels.
    [[nodiscard]] const TextLayout* LayoutOf(const TextCommand& command);
    /// The output pixels the glyphs of a text command may touch; empty when it draws none.
    [[nodiscard]] SDL_Rect TextBounds(const TextCommand& command) { return text.Bounds(command, transform); }

private:
    /// How a frame is drawn on a software target.
    struct Plan {
        SDL_Rect area; // drawn again: the whole canvas, or where the frame changed; empty when it did not
        bool restore = false; // the area starts from the underlay and its commands are skipped
        std::size_t captureAt = 0; // the underlay is taken anew of this many commands first (0: not)
    };
    [[nodiscard]] Plan PlanFrame(const DrawList& list, SDL_Surface* target, int outputWidth, int outputHeight);
    /// Draws commands [from, to) of the list inside the clips; whole tells that the area is the
    /// whole canvas, so no command is outside it.
    void DrawCommands(const DrawList& list, std::size_t from, std::size_t to, bool whole);
    /// Pushes and pops the clips of the first count commands, drawing nothing; returns count.
    std::size_t ReplayClips(const DrawList& list, std::size_t count);
    /// Draws the first commands of the list whole into the underlay, leaving the target's
    /// picture as it was; false when there is no surface for it.
    bool TakeUnderlay(const DrawList& list, std::size_t commands);
    void Remember(const DrawList& list, SDL_Surface* target, int outputWidth, int outputHeight);
    void DrawShape(const ShapeCommand& command);
    /// Draws a rectangle whose edges run along the pixel grid as filled pixel rectangles, which
    /// every renderer does exactly and the software one far faster than triangles; false when
    /// the shape is not such a rectangle.
    bool DrawGridRectangle(const ShapeCommand& command);
    void FillPixels(const SDL_Rect& area, Color color);
    void DrawImage(const ImageCommand& command);
    void PushClip(const Rect& rect);
    void PopClip();
    void ApplyClip();
    void SetDrawColor(Color color);
    /// The surface shapes are filled into this frame, or null to draw them with SDL.
    [[nodiscard]] SDL_Surface* DirectTarget() const;
    void FillDirect(SDL_Surface& target, const ShapeMesh& mesh);

    SDL_Renderer* renderer; // not owned
    ShapeTessellator::Rasteriser rasteriser;
    RendererOptions options;
    CanvasTransform transform;
    ShapeTessellator tessellator;
    TextRenderer text;
    ImageCache images;
    // Output rectangles, the canvas at the bottom; commands under an empty one are skipped.
    std::vector<SDL_Rect> clips;
    SDL_Surface* directTarget = nullptr; // for the frame being drawn
    bool reportedUnbalancedClip = false;
    // The frame a software target holds: what was drawn, onto which surface, at which size.
    struct DrawnFrame {
        bool valid = false;
        DrawList list;
        SDL_Surface* target = nullptr;
        int outputWidth = 0;
        int outputHeight = 0;
        CanvasTransform transform;
    } drawn;
    // The picture after the first commands of the frame, while they stay as they are: a part
    // drawn again starts from it and draws only the commands above. Taken (drawn whole
    // beside the frame) when the frame before changed only after those commands.
    static constexpr std::size_t kUnderlaySteadyFrames = 30;
    struct Underlay {
        SdlSurface surface { nullptr, &SDL_FreeSurface };
        bool valid = false;
        std::size_t commands = 0; // drawn into it
        std::size_t steadyFrames = 0; // frames in a row whose first change came after `commands`
        std::size_t candidate = 0; // the fewest commands unchanged over those frames
        std::size_t restored = 0;
        std::size_t taken = 0;
    } underlay;
    std::size_t partFrames = 0;
    std::size_t wholeFrames = 0;
    std::optional<SDL_Rect> changedArea;
};
