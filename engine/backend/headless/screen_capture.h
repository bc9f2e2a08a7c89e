#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <memory>

class FontLibrary;
class OffscreenTarget;
class Renderer;
class Scene;

/// Draws a scene without a window, with the same renderer the window uses, and saves what it
/// drew as PNG files: the screenshots of headless runs and of the screen tests.
class ScreenCapture {
public:
    /// Fails when no CJK font is installed (the message names the package) or the offscreen
    /// surface cannot be made.
    static Result<std::unique_ptr<ScreenCapture>> Create(int width = 540, int height = 960);
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    /// Draws the scene as it is now.
    void Draw(Scene& scene);
    /// Draws the scene and writes the picture.
    Result<void> Save(Scene& scene, const std::filesystem::path& file);

    [[nodiscard]] OffscreenTarget& Target() { return *target; }
    [[nodiscard]] Renderer& GetRenderer() { return *renderer; }

private:
    ScreenCapture() = default;
    // Destroyed in reverse: the renderer's textures before the surface, the fonts last.
    std::unique_ptr<FontLibrary> fonts;
    std::unique_ptr<OffscreenTarget> target;
    std::unique_ptr<Renderer> renderer;
};
