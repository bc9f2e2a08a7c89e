#include "engine/backend/render/image_library.h"

#include "engine/core/log.h"

#include <dlfcn.h>

namespace {

// The name the library is installed under for programs linked with it.
constexpr const char* kLibraryName = "libSDL2_image-2.0.so.0";

const ImageLibrary* Load()
{
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        Log::Error("images: cannot load {}: {}", kLibraryName, reason ? reason : "unknown error");
        return nullptr;
    }
    // Kept loaded for the rest of the run.
    static ImageLibrary images;
    images.loadTexture = reinterpret_cast<decltype(images.loadTexture)>(dlsym(library, "IMG_LoadTexture"));
    images.load = reinterpret_cast<decltype(images.load)>(dlsym(library, "IMG_Load"));
    images.savePng = reinterpret_cast<decltype(images.savePng)>(dlsym(library, "IMG_SavePNG"));
    if (!images.loadTexture || !images.load || !images.savePng) {
        Log::Error("images: {} lacks IMG_LoadTexture, IMG_Load or IMG_SavePNG", kLibraryName);
        return nullptr;
    }
    return &images;
}

} // namespace

const ImageLibrary* ImageLibrary::Get()
{
    static const ImageLibrary* const library = Load(); // thread-safe, once
    return library;
}
