#pragma once

#include "engine/backend/render/sdl_handles.h"
#include "engine/core/result.h"
#include "engine/scene/draw_list.h"

#include <filesystem>
#include <memory>

/// An SDL software renderer drawing into a surface in memory: frames without a window or a
/// video driver, for headless runs, screenshots and tests that read pixels.
class OffscreenTarget {
public:
    [[nodiscard]] static Result<std::unique_ptr<OffscreenTarget>> Create(int width, int height);

    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    /// Borrowed by a Renderer; lives as long as this target.
    [[nodiscard]] SDL_Renderer* GetRenderer() const { return renderer.get(); }
    /// The surface the renderer draws into, for a Renderer that fills shapes straight into it.
    [[nodiscard]] SDL_Surface* DrawSurface() const { return surface.get(); }
    [[nodiscard]] int Width() const { return width; }
    [[nodiscard]] int Height() const { return height; }

    /// The colour of one pixel after everything drawn so far; transparent black outside.
    [[nodiscard]] Color PixelAt(int x, int y) const;
    /// The pixels after everything drawn so far.
    [[nodiscard]] const SDL_Surface& Pixels() const;
    [[nodiscard]] Result<void> SavePng(const std::filesystem::path& path) const;

private:
    OffscreenTarget(SdlSurface surface, SdlRendererHandle renderer, int width, int height);
    void Flush() const;

    SdlSurface surface;
    SdlRendererHandle renderer; // draws into surface, so it is declared after it and goes first
    int width = 0;
    int height = 0;
};
