/*
 * Puts together a font library, an offscreen target and a renderer that draws into that target,
 * then turns a scene's current draw list into pixels and, for Save, a picture file. The renderer
 * is given raw pointers from the other two, so both must outlive it.
 */
#include "engine/backend/headless/screen_capture.h"

#include "engine/backend/render/font_library.h"
#include "engine/backend/render/offscreen_target.h"
#include "engine/backend/render/renderer.h"
#include "engine/scene/scene.h"

Result<std::unique_ptr<ScreenCapture>> ScreenCapture::Create(int width, int height)
{
    Result<std::unique_ptr<FontLibrary>> fonts = FontLibrary::Find();
    if (!fonts)
        return fonts.GetError();
    Result<std::unique_ptr<OffscreenTarget>> target = OffscreenTarget::Create(width, height);
    if (!target)
        return target.GetError();
    // Nothing is assembled until the fonts and the target both exist, so a failure returns its own
    // error and no half-built capture.
    std::unique_ptr<ScreenCapture> capture(new ScreenCapture());
    capture->fonts = std::move(fonts.Value());
    capture->target = std::move(target.Value());
    RendererOptions options;
    options.softwareTarget = capture->target->DrawSurface();
    capture->renderer = std::make_unique<Renderer>(
        capture->target->GetRenderer(), width, height, capture->fonts.get(), options);
    return capture;
}

ScreenCapture::~ScreenCapture()
{
    renderer.reset();
    target.reset();
    fonts.reset();
}

void ScreenCapture::Draw(Scene& scene) { renderer->Draw(scene.BuildDrawList()); }

Result<void> ScreenCapture::Save(Scene& scene, const std::filesystem::path& file)
{
    Draw(scene);
    if (file.has_parent_path()) {
        std::error_code ignored;
        // A folder that cannot be made is not reported here; the caller gets the result of
        // SavePng.
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    return target->SavePng(file);
}
