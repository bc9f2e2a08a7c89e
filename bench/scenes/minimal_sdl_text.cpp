// The yardstick of the game's cold start: the least an SDL program does to show one text with
// the software renderer. It opens an offscreen software renderer at the phone size, opens the
// font file it is given, draws one line and reads a pixel back so the drawing really happened.
//
//     minimal_sdl_text FONT_FILE

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: minimal_sdl_text FONT_FILE\n", stderr);
        return 2;
    }
    if (SDL_Init(0) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "minimal_sdl_text: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    TTF_Font* font = TTF_OpenFont(argv[1], 42);
    if (!renderer || !font) {
        std::fprintf(stderr, "minimal_sdl_text: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetRenderDrawColor(renderer, 40, 20, 90, 255);
    SDL_RenderClear(renderer);
    SDL_Surface* line = TTF_RenderUTF8_Blended(font, "猜歌达人 开始游戏", SDL_Color {255, 255, 255, 255});
    SDL_Texture* texture = line ? SDL_CreateTextureFromSurface(renderer, line) : nullptr;
    if (!texture) {
        std::fprintf(stderr, "minimal_sdl_text: %s\n", SDL_GetError());
        return 1;
    }
    const SDL_Rect where {40, 400, line->w, line->h};
    SDL_RenderCopy(renderer, texture, nullptr, &where);
    SDL_RenderPresent(renderer);
    std::uint32_t pixel = 0;
    const SDL_Rect probe {where.x + where.w / 2, where.y + where.h / 2, 1, 1};
    SDL_RenderReadPixels(renderer, &probe, SDL_PIXELFORMAT_RGBA32, &pixel, 4);
    std::printf("drawn %08x\n", static_cast<unsigned>(pixel));
    std::fflush(stdout); // the timing script reads this line through a pipe

    SDL_DestroyTexture(texture);
    SDL_FreeSurface(line);
    TTF_CloseFont(font);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    TTF_Quit();
    SDL_Quit();
    return 0;
}
