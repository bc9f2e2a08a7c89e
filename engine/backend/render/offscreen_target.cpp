/*
 * Sets up a software renderer over a memory surface and reads back what it drew. Create makes the
 * surface first, because the renderer needs it to draw into, and hands both to one object.
 * PixelAt, Pixels and SavePng each flush the renderer before they touch the surface, so they see
 * commands that were still queued.
 */
#include "engine/backend/render/offscreen_target.h"

#include "engine/backend/render/image_library.h"

#include <fmt/format.h>

Result<std::unique_ptr<OffscreenTarget>> OffscreenTarget::Create(int width, int height)
{
    if (width <= 0 || height <= 0)
        return Error { fmt::format("offscreen target: size {}x{} is empty", width, height) };
    SdlSurface surface = MakeSurface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface)
        return Error { fmt::format(
            "offscreen target: cannot make a {}x{} surface: {}", width, height, SDL_GetError()) };
    SdlRendererHandle renderer(SDL_CreateSoftwareRenderer(surface.get()), &SDL_DestroyRenderer);
    if (!renderer)
        return Error { fmt::format("offscreen target: cannot make a software renderer: {}", SDL_GetError()) };
    return std::unique_ptr<OffscreenTarget>(
        new OffscreenTarget(std::move(surface), std::move(renderer), width, height));
}

OffscreenTarget::OffscreenTarget(SdlSurface surface, SdlRendererHandle renderer, int width, int height)
    : surface(std::move(surface))
    , renderer(std::move(renderer))
    , width(width)
    , height(height)
{
}

Color OffscreenTarget::PixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return { 0, 0, 0, 0 };
    Flush();
    // Rows are pitch bytes apart, which can be more than width * 4. Each pixel can be read as one
    // Uint32 because Create fixes the format at 32 bits.
    const auto* row
        = static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
    const Uint32 pixel = reinterpret_cast<const Uint32*>(row)[x];
    Color color;
    SDL_GetRGBA(pixel, surface->format, &color.r, &color.g, &color.b, &color.a);
    return color;
}

// The flush covers only what was drawn before this call; after further drawing, call it again
// before reading the surface.
const SDL_Surface& OffscreenTarget::Pixels() const
{
    Flush();
    return *surface;
}

Result<void> OffscreenTarget::SavePng(const std::filesystem::path& path) const
{
    Flush();
    const ImageLibrary* library = ImageLibrary::Get();
    if (!library)
        return Error { fmt::format("offscreen target: cannot save {}: no image library", path.string()) };
    if (library->savePng(surface.get(), path.c_str()) != 0)
        return Error { fmt::format("offscreen target: cannot save {}: {}", path.string(), SDL_GetError()) };
    return {};
}

void OffscreenTarget::Flush() const
{
    // The renderer queues its commands; they reach the surface only when flushed.
    SDL_RenderFlush(renderer.get());
}
