/*
 * Draws text commands through two caches, one of layouts and one of white span textures. Draw and
 * Bounds follow the same path: Layout finds or makes the spans, Texture finds or makes each span's
 * pixels, and both place them with the same arithmetic, so a change to placement in one must be
 * made in the other. Colour belongs to neither cache key and is applied at each copy. Layout and
 * Texture build their keys in one shared string, which works because neither runs while the other
 * still needs it.
 */
#include "engine/backend/render/text_renderer.h"

#include "engine/backend/render/frame_damage.h"
#include "engine/core/log.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

TextRenderer::TextRenderer(SDL_Renderer* renderer, FontLibrary* fonts, TextCacheLimits limits)
    : renderer(renderer)
    , fonts(fonts)
    , textures(limits.maxTextures, limits.maxTextureBytes)
    // Layouts are small; their bound is the count alone.
    , layouts(limits.maxLayouts, limits.maxLayouts)
{
}

void TextRenderer::Draw(const TextCommand& command, const CanvasTransform& transform)
{
    const Rect& rect = command.rect;
    const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width)
        && std::isfinite(rect.height) && std::isfinite(command.rotation) && std::isfinite(command.lineSpacing);
    // Leaves before Layout, so infinite or NaN values neither create cache entries nor reach SDL
    // as coordinates.
    if (!finite)
        return;
    const TextLayout* layout = Layout(command, transform.scale);
    if (!layout)
        return;
    const SDL_FRect area = transform.ToOutput(command.rect);
    const SDL_FPoint centre { area.x + area.w / 2, area.y + area.h / 2 };
    // Whole turns such as 360 or -720 count as upright and get the pixel snapping below.
    const bool turned = std::fmod(command.rotation, 360.0f) != 0;

    for (const TextSpan& span : layout->spans) {
        const Color& color = command.runs[span.run].color;
        if (color.a == 0)
            continue;
        const SpanTexture* texture = Texture(span);
        // A cached entry with a null texture records an earlier failure to rasterise.
        if (!texture || !texture->texture)
            continue;
        // Set before every copy because spans of other colours may share the texture. The glyphs
        // are white, so multiplying by the colour yields the colour itself.
        SDL_SetTextureColorMod(texture->texture.get(), color.r, color.g, color.b);
        SDL_SetTextureAlphaMod(texture->texture.get(), color.a);
        SDL_FRect target { area.x + span.x, area.y + span.top, static_cast<float>(texture->width),
            static_cast<float>(texture->height) };
        if (!turned) {
            // Glyphs were rasterised for whole pixels; off the grid they would come out blurred.
            target.x = std::round(target.x);
            target.y = std::round(target.y);
            SDL_RenderCopyF(renderer, texture->texture.get(), nullptr, &target);
            continue;
        }
        // SDL takes the pivot relative to the target's corner. Measuring it from the area's centre
        // turns all spans about one point, so the text rotates as a block: centre x 200 and target
        // x 150 give 50.
        const SDL_FPoint pivot { centre.x - target.x, centre.y - target.y };
        SDL_RenderCopyExF(renderer, texture->texture.get(), nullptr, &target, command.rotation, &pivot, SDL_FLIP_NONE);
    }
}

SDL_Rect TextRenderer::Bounds(const TextCommand& command, const CanvasTransform& transform)
{
    const Rect& rect = command.rect;
    const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width)
        && std::isfinite(rect.height) && std::isfinite(command.rotation) && std::isfinite(command.lineSpacing);
    const TextLayout* layout = finite ? Layout(command, transform.scale) : nullptr;
    SDL_Rect bounds {0, 0, 0, 0};
    if (!layout)
        return bounds;
    const SDL_FRect area = transform.ToOutput(command.rect);
    const SDL_FPoint centre { area.x + area.w / 2, area.y + area.h / 2 };
    const bool turned = std::fmod(command.rotation, 360.0f) != 0;
    for (const TextSpan& span : layout->spans) {
        // Rasterises on a miss, so a Draw that follows can usually take the texture from the
        // cache.
        const SpanTexture* texture = Texture(span);
        if (!texture || !texture->texture)
            continue;
        SDL_FRect target { area.x + span.x, area.y + span.top, static_cast<float>(texture->width),
            static_cast<float>(texture->height) };
        // The same snapping as in Draw; without it the bounds could lie a pixel beside the inked
        // text.
        if (!turned) {
            target.x = std::round(target.x);
            target.y = std::round(target.y);
        }
        const SDL_Rect inked = TurnedOutputRect(target, centre, turned ? command.rotation : 0.0f);
        // The first rectangle replaces the empty starting value instead of being joined to it, so
        // the origin does not become part of the bounds.
        if (bounds.w <= 0 || bounds.h <= 0)
            bounds = inked;
        else
            SDL_UnionRect(&bounds, &inked, &bounds);
    }
    return bounds;
}

const TextLayout* TextRenderer::Layout(const TextCommand& command, float scale)
{
    if (!fonts) {
        if (!reportedNoFont && !command.runs.empty()) {
            reportedNoFont = true;
            Log::Warning("text: no font available; texts are not drawn");
        }
        return nullptr;
    }
    // The key holds what the layout depends on. Colour, rotation and the rectangle's position are
    // left out, so recoloured, turning or moving text reuses its layout; Draw reads colours from
    // the current command by run index. The length before each text keeps runs "ab" and "c" apart
    // from "a" and "bc", even if a text contains the separator.
    key.clear();
    auto out = std::back_inserter(key);
    for (const TextRun& run : command.runs)
        fmt::format_to(out, "{}|{}|{}:{}|", PixelSizeOf(run, scale), run.bold ? 1 : 0, run.text.size(), run.text);
    fmt::format_to(out, "{}|{}|{}|{}|{}|{}", command.rect.width * scale, command.rect.height * scale,
        static_cast<int>(command.align), static_cast<int>(command.verticalAlign), command.wrap ? 1 : 0,
        command.lineSpacing);
    if (TextLayout* cached = layouts.Find(key))
        return cached;
    ++layoutCount;
    // Each layout costs 1. The pointer leads into the cache; Draw and Bounds finish with it before
    // another command is laid out.
    return &layouts.Insert(key, LayoutText(command, *fonts, scale), 1);
}

const TextRenderer::SpanTexture* TextRenderer::Texture(const TextSpan& span)
{
    // Overwrites the layout key, which is no longer needed by now. The text comes last, so a
    // separator inside it cannot be confused with the other fields.
    key.clear();
    fmt::format_to(
        std::back_inserter(key), "{}|{}|{}", span.pixelSize, span.weight == FontWeight::Bold ? 1 : 0, span.text);
    if (const SpanTexture* cached = textures.Find(key))
        return cached;

    ++rasterisations;
    SpanTexture made;
    // fonts needs no null check here: spans come from Layout, which returns none without a font
    // library.
    TTF_Font* font = fonts->Get(span.pixelSize, span.weight);
    SdlSurface surface
        = MakeSurface(font ? TTF_RenderUTF8_Blended(font, span.text.c_str(), { 255, 255, 255, 255 }) : nullptr);
    if (surface) {
        made.texture = MakeTexture(SDL_CreateTextureFromSurface(renderer, surface.get()));
        made.width = surface->w;
        made.height = surface->h;
    }
    if (made.texture) {
        SDL_SetTextureBlendMode(made.texture.get(), SDL_BLENDMODE_BLEND);
        // Drawn one to one this changes nothing; turned or scaled text stays smooth.
        SDL_SetTextureScaleMode(made.texture.get(), SDL_ScaleModeLinear);
    } else if (!reportedRasterFailure) {
        reportedRasterFailure = true;
        Log::Warning("text: cannot draw \"{}\" at {} px: {}", span.text, span.pixelSize, SDL_GetError());
    }
    // Four bytes per pixel, so 200 by 40 costs 32000. Failures are cached too, at cost 1, so a
    // text that cannot be drawn is not tried again every frame. The cost must be worked out before
    // made is moved from.
    const std::size_t bytes = made.texture ? static_cast<std::size_t>(made.width) * made.height * 4 : 1;
    return &textures.Insert(key, std::move(made), bytes);
}

TextRenderer::Stats TextRenderer::GetStats() const
{
    return { textures.Size(), textures.TotalCost(), rasterisations, layouts.Size(), layoutCount };
}

// Drops the cached entries only; the counters run on and warnings already given are not repeated.
void TextRenderer::Clear()
{
    textures.Clear();
    layouts.Clear();
}
