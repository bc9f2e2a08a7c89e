/*
 * Loads an image file as a texture the first time its path is asked for and keeps the outcome by
 * path, so a later request is a lookup that touches neither disk nor log.
 */
#include "engine/backend/render/image_cache.h"

#include "engine/backend/render/image_library.h"
#include "engine/core/log.h"

ImageCache::ImageCache(SDL_Renderer* renderer)
    : renderer(renderer)
{
}

SDL_Texture* ImageCache::Get(const std::string& path)
{
    if (const auto found = textures.find(path); found != textures.end())
        return found->second.get();

    const ImageLibrary* library = ImageLibrary::Get();
    SdlTexture texture = MakeTexture(library ? library->loadTexture(renderer, path.c_str()) : nullptr);
    if (texture) {
        SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
        // Images are stretched to their rectangles; nearest-pixel sampling would make them blocky.
        SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeLinear);
    } else {
        Log::Warning("image {}: cannot load it ({}); drawing nothing in its place", path,
            library ? SDL_GetError() : "no image library");
    }
    // A failed load is stored too, as null: the lookup at the top then finds the path and returns
    // null at once.
    return textures.emplace(path, std::move(texture)).first->second.get();
}
