#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>

/// Owning handles for the SDL objects the renderer creates; each frees its object the one
/// way SDL wants it freed.
using SdlTexture = std::unique_ptr<SDL_Texture, decltype(&SDL_DestroyTexture)>;
using SdlSurface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
using SdlRendererHandle = std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)>;
using TtfFont = std::unique_ptr<TTF_Font, decltype(&TTF_CloseFont)>;

inline SdlTexture MakeTexture(SDL_Texture* texture)
{
    return { texture, &SDL_DestroyTexture };
}
inline SdlSurface MakeSurface(SDL_Surface* surface)
{
    return { surface, &SDL_FreeSurface };
}
