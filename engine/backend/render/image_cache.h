#pragma once

#include "engine/backend/render/sdl_handles.h"

#include <cstddef>
#include <string>
#include <unordered_map>

/// Image files loaded once as textures of one SDL renderer, by path. A file that cannot be
/// loaded is reported once and then draws nothing.
class ImageCache {
public:
    explicit ImageCache(SDL_Renderer* renderer);

    /// The texture of the file, loading it on first use; null when it cannot be loaded.
    [[nodiscard]] SDL_Texture* Get(const std::string& path);
    [[nodiscard]] std::size_t Size() const { return textures.size(); }
    void Clear() { textures.clear(); }

private:
    SDL_Renderer* renderer; // not owned; outlives us
    std::unordered_map<std::string, SdlTexture> textures; // null: failed and already reported
};
