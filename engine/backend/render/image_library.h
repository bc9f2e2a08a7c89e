#pragma once

#include <SDL_image.h>

/// The SDL_image functions the renderer calls, found in the library the first time an image
/// file is read or a picture saved: a run whose screens draw no image file never loads it, nor
/// the decoders of every picture format it brings.
struct ImageLibrary {
    decltype(&IMG_LoadTexture) loadTexture = nullptr;
    decltype(&IMG_Load) load = nullptr;
    decltype(&IMG_SavePNG) savePng = nullptr;

    /// The library, loaded by the first call from any thread; null when it cannot be loaded
    /// or lacks a function (logged once).
    [[nodiscard]] static const ImageLibrary* Get();
};
