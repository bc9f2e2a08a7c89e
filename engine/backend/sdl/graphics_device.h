#pragma once

// How the window decides between SDL's accelerated and software renderers, kept free of the
// rest of the engine so the benchmarks' minimal SDL window can decide the same way.

#include <filesystem>
#include <string_view>

/// Whether the machine has a graphics device an OpenGL driver could draw with: a DRM node under
/// `devices`/dri or NVIDIA's control device (`devices` is /dev but for tests).
[[nodiscard]] bool HasGraphicsDevice(const std::filesystem::path& devices);

/// Whether an OpenGL driver of this name (GL_RENDERER) rasterises on the processor, as Mesa's
/// software drivers do on a machine without a graphics card.
[[nodiscard]] bool RasterisesOnTheProcessor(std::string_view glRendererName);

/// Asks SDL to hand the software renderer's pixels to the display server straight. Otherwise
/// SDL keeps the window's surface as a texture of an OpenGL renderer, uploaded and drawn whole
/// at every present (and loads OpenGL for it); sent straight, only the rectangles that changed
/// go. Only X11 is told: other drivers may have no surface but that texture. Call after the
/// video subsystem started, before the renderer is made.
void DrawSoftwareStraightToTheWindow();
