#include "engine/backend/render/renderer.h"

#include "engine/backend/render/frame_damage.h"
#include "engine/backend/render/span_fill.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

/// Copies the pixels of area between two surfaces of one size and format, row by row. Not a
/// blit: a blit would honour the clip the software renderer left on the surface.
void CopyPixels(const SDL_Surface& from, SDL_Surface& to, const SDL_Rect& area)
{
    // Only the pixels of each row are copied, and each surface is stepped by its own pitch, since
    // row padding may differ. Nothing is clipped here, so area must lie inside both surfaces.
    const auto bytes = static_cast<std::size_t>(area.w) * from.format->BytesPerPixel;
    for (int y = area.y; y < area.y + area.h; ++y) {
        const auto offset = static_cast<std::size_t>(area.x) * from.format->BytesPerPixel;
        std::memcpy(static_cast<std::uint8_t*>(to.pixels) + static_cast<std::size_t>(y) * to.pitch + offset,
            static_cast<const std::uint8_t*>(from.pixels) + static_cast<std::size_t>(y) * from.pitch + offset, bytes);
    }
}

/// Trades the pixels of two surfaces of one size and format, a row at a time.
void SwapPixels(SDL_Surface& a, SDL_Surface& b)
{
    const auto bytes = static_cast<std::size_t>(a.w) * a.format->BytesPerPixel;
    std::vector<std::uint8_t> row(bytes);
    for (int y = 0; y < a.h; ++y) {
        std::uint8_t* first = static_cast<std::uint8_t*>(a.pixels) + static_cast<std::size_t>(y) * a.pitch;
        std::uint8_t* second = static_cast<std::uint8_t*>(b.pixels) + static_cast<std::size_t>(y) * b.pitch;
        std::memcpy(row.data(), first, bytes);
        std::memcpy(first, second, bytes);
        std::memcpy(second, row.data(), bytes);
    }
}

// The answer decides more than tessellation: without WholePixel there is no direct target, hence
// no partial frames or underlay, and no banded gradients. A renderer that cannot be queried counts
// as Exact.
ShapeTessellator::Rasteriser RasteriserOf(SDL_Renderer* renderer)
{
    SDL_RendererInfo info {};
    const bool software
        = SDL_GetRendererInfo(renderer, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0;
    return software ? ShapeTessellator::Rasteriser::WholePixel : ShapeTessellator::Rasteriser::Exact;
}

} // namespace

Renderer::Renderer(
    SDL_Renderer* renderer, int outputWidth, int outputHeight, FontLibrary* fonts, RendererOptions options)
    : renderer(renderer)
    , rasteriser(RasteriserOf(renderer))
    , options(options)
    , transform(CanvasTransform::Fit(outputWidth, outputHeight))
    , tessellator(rasteriser)
    , text(renderer, fonts, options.textCache)
    , images(renderer)
{
}

void Renderer::SetOutputSize(int outputWidth, int outputHeight)
{
    // The remembered frame and the underlay are left alone here; PlanFrame notices that the
    // transform or output size differs and falls back to a whole frame.
    transform = CanvasTransform::Fit(outputWidth, outputHeight);
}

void Renderer::Draw(const DrawList& list)
{
    SDL_RenderSetClipRect(renderer, nullptr);
    const SDL_Rect canvas = transform.CanvasArea();
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
    directTarget = DirectTarget();
    Plan plan = PlanFrame(list, directTarget, outputWidth, outputHeight);
    if (plan.area.w <= 0 || plan.area.h <= 0) {
        ++partFrames;
        changedArea = SDL_Rect {0, 0, 0, 0};
        directTarget = nullptr;
        return;
    }
    const bool whole = SDL_RectEquals(&plan.area, &canvas);
    changedArea.reset();
    if (directTarget)
        changedArea = whole ? SDL_Rect {0, 0, outputWidth, outputHeight} : plan.area; // a whole frame clears the bars too
    ++(whole ? wholeFrames : partFrames);
    underlay.restored += plan.restore ? 1 : 0;

    if (plan.captureAt > 0 && !TakeUnderlay(list, plan.captureAt))
        plan.restore = false;
    std::size_t next = 0;
    clips.assign(1, plan.area);
    if (plan.restore) {
        // The underlay holds the picture of its commands, bars and canvas included.
        SDL_RenderFlush(renderer);
        CopyPixels(*underlay.surface, *directTarget, plan.area);
        next = ReplayClips(list, underlay.commands);
    } else {
        if (whole) {
            // Without bars the opaque canvas fill covers every pixel; clearing too would write each twice.
            const bool bars = canvas.x > 0 || canvas.y > 0 || canvas.w < outputWidth || canvas.h < outputHeight;
            if (bars || options.canvasColor.a < 255) {
                SetDrawColor(options.barColor);
                SDL_RenderClear(renderer);
            }
        }
        SDL_RenderSetClipRect(renderer, &plan.area);
        FillPixels(plan.area, options.canvasColor);
    }
    // Nothing drawn on the canvas spills into the bars, nor out of the area drawn again.
    ApplyClip();
    DrawCommands(list, next, list.order.size(), whole);
    SDL_RenderSetClipRect(renderer, nullptr);
    Remember(list, directTarget, outputWidth, outputHeight);
    directTarget = nullptr;
}

void Renderer::DrawCommands(const DrawList& list, std::size_t from, std::size_t to, bool whole)
{
    for (std::size_t i = from; i < to && i < list.order.size(); ++i) {
        const DrawList::Entry& entry = list.order[i];
        // Worked out anew for each command, because a clip command earlier in the loop may have
        // changed the top of the stack.
        const bool hidden = clips.back().w <= 0 || clips.back().h <= 0;
        // A command wholly outside a part drawn again changes none of its pixels.
        const auto outside = [&] {
            if (whole || hidden)
                return hidden;
            // Only shapes and images reach this test, so no text measurer is passed. A command
            // with unknown bounds is drawn.
            const std::optional<SDL_Rect> bounds = OutputBounds(list, entry, transform, {});
            return bounds && !SDL_HasIntersection(&*bounds, &clips.back());
        };
        switch (entry.kind) {
        case DrawList::Kind::Shape:
            if (entry.index < list.shapes.size() && !outside())
                DrawShape(list.shapes[entry.index]);
            break;
        case DrawList::Kind::Image:
            if (entry.index < list.images.size() && !outside())
                DrawImage(list.images[entry.index]);
            break;
        case DrawList::Kind::Text:
            if (!hidden && entry.index < list.texts.size())
                text.Draw(list.texts[entry.index], transform);
            break;
        // Clips are followed even while everything is hidden; skipping a push would leave its
        // later pop to remove the wrong clip.
        case DrawList::Kind::Clip:
            if (entry.index >= list.clips.size())
                break;
            if (list.clips[entry.index].push)
                PushClip(list.clips[entry.index].rect);
            else
                PopClip();
            break;
        }
    }
}

// Brings the clip stack to where it would stand had the first count commands been drawn, since the
// underlay supplies their pixels but not the clips they left open. Returns count as the index to
// go on from.
std::size_t Renderer::ReplayClips(const DrawList& list, std::size_t count)
{
    for (std::size_t i = 0; i < count && i < list.order.size(); ++i) {
        const DrawList::Entry& entry = list.order[i];
        if (entry.kind != DrawList::Kind::Clip || entry.index >= list.clips.size())
            continue;
        if (list.clips[entry.index].push)
            PushClip(list.clips[entry.index].rect);
        else
            PopClip();
    }
    return count;
}

Renderer::Plan Renderer::PlanFrame(const DrawList& list, SDL_Surface* target, int outputWidth, int outputHeight)
{
    const SDL_Rect canvas = transform.CanvasArea();
    Plan plan {canvas, false, 0};
    if (!target)
        return plan;
    const bool sameOutput = drawn.outputWidth == outputWidth && drawn.outputHeight == outputHeight
        && drawn.transform.scale == transform.scale && drawn.transform.offsetX == transform.offsetX
        && drawn.transform.offsetY == transform.offsetY;
    if (!sameOutput || !drawn.valid)
        underlay.valid = false;
    // Only a surface we fill ourselves is known to keep its pixels from one frame to the next.
    if (!drawn.valid || drawn.target != target || !sameOutput)
        return plan;

    const FrameDamage damage = FrameDamage::Between(drawn.list, list, transform,
        [this](const TextCommand& command) -> std::optional<SDL_Rect> { return text.Bounds(command, transform); });
    if (damage.extent == FrameDamage::Extent::None) {
        plan.area = {0, 0, 0, 0};
        return plan;
    }
    if (damage.extent == FrameDamage::Extent::Area && !SDL_IntersectRect(&damage.area, &canvas, &plan.area))
        return Plan {{0, 0, 0, 0}, false, 0};

    // Commands before the first change look as they did; the underlay is of use while it
    // holds no command that has changed since.
    const std::size_t steady = damage.firstChanged;
    if (underlay.valid && underlay.commands > steady)
        underlay.valid = false;
    if (underlay.valid) {
        plan.restore = true;
        // A longer steady start, kept for a while, is worth drawing it whole once to take in.
        underlay.candidate = underlay.steadyFrames == 0 ? steady : std::min(underlay.candidate, steady);
        underlay.steadyFrames = steady > underlay.commands ? underlay.steadyFrames + 1 : 0;
        if (underlay.steadyFrames >= kUnderlaySteadyFrames && underlay.candidate > underlay.commands) {
            plan.captureAt = underlay.candidate;
            underlay.steadyFrames = 0;
        }
        return plan;
    }
    if (steady >= 1) {
        plan.restore = true;
        plan.captureAt = steady;
    }
    return plan;
}

bool Renderer::TakeUnderlay(const DrawList& list, std::size_t commands)
{
    SDL_Surface* target = directTarget;
    const bool fits = underlay.surface && underlay.surface->w == target->w && underlay.surface->h == target->h
        && underlay.surface->format->format == target->format->format;
    if (!fits) {
        underlay.surface = MakeSurface(
            SDL_CreateRGBSurfaceWithFormat(0, target->w, target->h, 32, target->format->format));
        if (!underlay.surface) {
            underlay.valid = false;
            return false;
        }
    }
    // The first commands are drawn whole on the target, whose picture waits in the underlay's
    // surface meanwhile; then the two trade pixels, so the target holds the frame drawn last
    // again and the frame itself is drawn only where it changed.
    const SDL_Rect whole {0, 0, target->w, target->h};
    SDL_RenderFlush(renderer);
    CopyPixels(*target, *underlay.surface, whole);
    const SDL_Rect canvas = transform.CanvasArea();
    SDL_RenderSetClipRect(renderer, nullptr);
    SetDrawColor(options.barColor);
    SDL_RenderClear(renderer);
    clips.assign(1, canvas);
    SDL_RenderSetClipRect(renderer, &canvas);
    FillPixels(canvas, options.canvasColor);
    ApplyClip();
    DrawCommands(list, 0, commands, true);
    SDL_RenderFlush(renderer);
    SDL_RenderSetClipRect(renderer, nullptr);
    SwapPixels(*target, *underlay.surface);
    underlay.valid = true;
    underlay.commands = commands;
    underlay.steadyFrames = 0;
    ++underlay.taken;
    return true;
}

void Renderer::Remember(const DrawList& list, SDL_Surface* target, int outputWidth, int outputHeight)
{
    // A frame drawn without a direct target marks the record invalid, so the next one is drawn
    // whole.
    drawn.valid = target != nullptr;
    if (!drawn.valid)
        return;
    drawn.list = list;
    drawn.target = target;
    drawn.outputWidth = outputWidth;
    drawn.outputHeight = outputHeight;
    drawn.transform = transform;
}

// Finds the surface that shapes can be written into, or null when drawing must go through SDL. A
// surface given in the options takes precedence over the window's. Draw asks again each frame,
// because SDL can replace a window's surface when the window is resized.
SDL_Surface* Renderer::DirectTarget() const
{
    if (rasteriser != ShapeTessellator::Rasteriser::WholePixel)
        return nullptr;
    SDL_Surface* surface = options.softwareTarget;
    if (!surface) {
        SDL_Window* window = SDL_RenderGetWindow(renderer);
        surface = window ? SDL_GetWindowSurface(window) : nullptr;
    }
    return surface && SpanFill::Supports(*surface) ? surface : nullptr;
}

void Renderer::FillDirect(SDL_Surface& target, const ShapeMesh& mesh)
{
    // What SDL has queued lands first, so the shape goes on top of it.
    SDL_RenderFlush(renderer);
    SpanFill fill(target);
    // The clip is passed on explicitly, as the one set on the SDL renderer governs only SDL's own
    // drawing.
    fill.SetClip(clips.back());
    fill.Fill(mesh.vertices, mesh.fillIndices, !mesh.opaqueFill);
    // The fringe is blended even around an opaque body, and comes second so that its edge pixels
    // mix with what is already there.
    fill.Fill(mesh.vertices, mesh.fringeIndices, true);
}

Renderer::Stats Renderer::GetStats() const
{
    return { text.GetStats(), images.Size(), partFrames, wholeFrames, underlay.restored, underlay.taken };
}

const TextLayout* Renderer::LayoutOf(const TextCommand& command)
{
    return text.Layout(command, transform.scale);
}

void Renderer::DrawShape(const ShapeCommand& command)
{
    if (!HasFiniteGeometry(command))
        return;
    // A clear shape changes no pixel (the clear middle of a glow drawn by its shadow alone).
    if (command.color.a == 0 && (!command.gradient || command.gradientEnd.a == 0))
        return;
    // Rectangles on the pixel grid take the cheaper path of plain fills; true means the shape has
    // been dealt with, even if no pixel was visible.
    if (DrawGridRectangle(command))
        return;
    const ShapeMesh& mesh = tessellator.Build(command, transform);
    if (mesh.Empty())
        return;
    if (directTarget) {
        FillDirect(*directTarget, mesh);
        return;
    }
    const int vertexCount = static_cast<int>(mesh.vertices.size());
    if (!mesh.fillIndices.empty()) {
        // SDL_RenderGeometry without a texture uses the renderer's draw blend mode, so it has to
        // be set before each of the two calls.
        SDL_SetRenderDrawBlendMode(renderer, mesh.opaqueFill ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer, nullptr, mesh.vertices.data(), vertexCount, mesh.fillIndices.data(),
            static_cast<int>(mesh.fillIndices.size()));
    }
    if (mesh.fringeIndices.empty())
        return;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(renderer, nullptr, mesh.vertices.data(), vertexCount, mesh.fringeIndices.data(),
        static_cast<int>(mesh.fringeIndices.size()));
}

bool Renderer::DrawGridRectangle(const ShapeCommand& command)
{
    if (command.kind != ShapeKind::Rectangle || command.feather > 0 || std::fmod(command.rotation, 90.0f) != 0)
        return false;
    // The gradient's direction on screen, once the rectangle has turned.
    const float axis = command.gradientAngle - command.rotation;
    // A GPU blends vertex colours for free; only the software renderer gains from bands.
    if (command.gradient && (std::fmod(axis, 90.0f) != 0 || rasteriser != ShapeTessellator::Rasteriser::WholePixel))
        return false;

    const SDL_FRect area = transform.ToOutput(command.rect);
    // An odd number of quarter turns swaps width and height about a fixed centre. A 100x40 area at
    // (10, 10) turned by 90 degrees has its centre at (60, 30) and becomes 40x100 at (40, -20).
    const bool quarterTurn = (std::lround(command.rotation / 90) % 2) != 0;
    const float width = quarterTurn ? area.h : area.w;
    const float height = quarterTurn ? area.w : area.h;
    const float centreX = area.x + area.w / 2;
    const float centreY = area.y + area.h / 2;
    // Edges are rounded, not sizes, so neighbours sharing an edge meet without gap or overlap:
    // spans 10 to 20.4 and 20.4 to 30.8 become 10 to 20 and 20 to 31.
    const int left = static_cast<int>(std::lround(centreX - width / 2));
    const int top = static_cast<int>(std::lround(centreY - height / 2));
    const int right = static_cast<int>(std::lround(centreX + width / 2));
    const int bottom = static_cast<int>(std::lround(centreY + height / 2));
    if (!command.gradient) {
        FillPixels({ left, top, right - left, bottom - top }, command.color);
        return true;
    }

    // One band per row (or column) of pixels, each of the gradient's colour at its centre;
    // neighbours of equal colour share a band.
    const float radians = axis * 3.14159265f / 180;
    // The axis is a multiple of 90 here, so the cosine is close to 0 or to 1 in size; comparing
    // with 0.5 absorbs the rounding error of the conversion to radians.
    const bool rows = std::fabs(std::cos(radians)) > 0.5f;
    const float direction = rows ? std::cos(radians) : std::sin(radians);
    const float extent = rows ? height : width;
    // Rows the clip hides need no band, which matters for a gradient far larger than the screen.
    const SDL_Rect& clip = clips.back();
    const int first = rows ? std::max(top, clip.y) : std::max(left, clip.x);
    const int last = rows ? std::min(bottom, clip.y + clip.h) : std::min(right, clip.x + clip.w);
    if (first >= last)
        return true;
    const float middle = rows ? centreY : centreX;
    const auto colorAt = [&](int pixel) {
        // Maps a pixel's centre to a position along the gradient. For four rows from 0, middle is
        // 2 and the positions are 0.125, 0.375, 0.625 and 0.875; a negative direction reverses
        // them. They are measured from the full extent, so clipping does not shift the colours.
        const float offset = (static_cast<float>(pixel) + 0.5f - middle) * (direction > 0 ? 1.0f : -1.0f);
        return GradientColorAt(command, extent > 0 ? offset / extent + 0.5f : 0);
    };
    int bandStart = first;
    Color bandColor = colorAt(first);
    // Runs one step past the last pixel so that the final band is filled too. Colours A, A, B fill
    // two rows of A at pixel 2 and one row of B at pixel 3.
    for (int pixel = first + 1; pixel <= last; ++pixel) {
        const Color color = pixel < last ? colorAt(pixel) : Color {};
        if (pixel < last && color == bandColor)
            continue;
        const int size = pixel - bandStart;
        FillPixels(
            rows ? SDL_Rect { left, bandStart, right - left, size } : SDL_Rect { bandStart, top, size, bottom - top },
            bandColor);
        bandStart = pixel;
        bandColor = color;
    }
    return true;
}

void Renderer::FillPixels(const SDL_Rect& area, Color color)
{
    if (color.a == 0 || area.w <= 0 || area.h <= 0)
        return;
    SetDrawColor(color);
    // An opaque colour replaces what is below it, so the cost of blending is spared.
    SDL_SetRenderDrawBlendMode(renderer, color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderFillRect(renderer, &area);
}

void Renderer::DrawImage(const ImageCommand& command)
{
    const Rect& rect = command.rect;
    const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width)
        && std::isfinite(rect.height) && std::isfinite(command.rotation);
    // Checked before the cache is asked, so an image that would show nothing does not cause its
    // file to be loaded.
    if (!finite || command.color.a == 0 || rect.width <= 0 || rect.height <= 0)
        return;
    SDL_Texture* texture = images.Get(command.path);
    if (!texture)
        return;
    // Commands with the same path share one texture, so its tint and alpha are set on every draw;
    // otherwise those of the previous command would remain.
    SDL_SetTextureColorMod(texture, command.color.r, command.color.g, command.color.b);
    SDL_SetTextureAlphaMod(texture, command.color.a);
    const SDL_FRect target = transform.ToOutput(command.rect);
    if (std::fmod(command.rotation, 360.0f) == 0)
        SDL_RenderCopyF(renderer, texture, nullptr, &target);
    else
        SDL_RenderCopyExF(renderer, texture, nullptr, &target, command.rotation, nullptr, SDL_FLIP_NONE);
}

void Renderer::PushClip(const Rect& rect)
{
    const SDL_Rect wanted = transform.ToOutputPixels(rect);
    SDL_Rect inside { 0, 0, 0, 0 };
    // An empty result is still pushed, so the matching pop finds its own entry. Otherwise the new
    // clip is cut to the enclosing one: {80, 20, 50, 50} inside {0, 0, 100, 100} becomes {80, 20,
    // 20, 50}.
    if (!SDL_IntersectRect(&wanted, &clips.back(), &inside))
        inside = { 0, 0, 0, 0 };
    clips.push_back(inside);
    ApplyClip();
}

void Renderer::PopClip()
{
    // The bottom entry is the frame's own area and must stay, because drawing reads clips.back()
    // without checking for an empty stack.
    if (clips.size() <= 1) {
        if (!reportedUnbalancedClip) {
            reportedUnbalancedClip = true;
            Log::Warning("render: a clip was popped that was never pushed; ignoring it");
        }
        return;
    }
    clips.pop_back();
    ApplyClip();
}

void Renderer::ApplyClip()
{
    // An empty clip is not handed to SDL (some back ends read it as "no clip"); Draw skips
    // what it would hide instead.
    if (clips.back().w > 0 && clips.back().h > 0)
        SDL_RenderSetClipRect(renderer, &clips.back());
}

void Renderer::SetDrawColor(Color color)
{
    SDL_SetRenderDrawColor(renderer, color.r, color.g, color.b, color.a);
}
