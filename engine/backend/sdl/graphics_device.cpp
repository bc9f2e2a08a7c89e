#include "engine/backend/sdl/graphics_device.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

bool HasGraphicsDevice(const std::filesystem::path& devices)
{
#ifdef __EMSCRIPTEN__
    // In a page the browser's WebGL draws, whatever the machine under it has; the software
    // renderer would also draw at the page's size rather than the canvas's pixels.
    (void)devices;
    return true;
#endif
    // Mesa's hardware drivers open a DRM node; NVIDIA's own driver its control device.
    std::error_code error;
    if (std::filesystem::exists(devices / "nvidiactl", error))
        return true;
    for (const auto& entry : std::filesystem::directory_iterator(devices / "dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0)
            return true;
    }
    return false;
}

bool RasterisesOnTheProcessor(std::string_view glRendererName)
{
    // Mesa's software rasterisers name themselves so: "llvmpipe (LLVM 15.0.6, 256 bits)",
    // "softpipe", "Software Rasterizer" (swrast).
    for (std::string_view name : {"llvmpipe", "softpipe", "software rasterizer", "swrast"}) {
        const auto found = std::search(glRendererName.begin(), glRendererName.end(), name.begin(), name.end(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        if (found != glRendererName.end())
            return true;
    }
    return false;
}

void DrawSoftwareStraightToTheWindow()
{
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::string_view(driver) == "x11")
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
}
