// The yardstick of the window benchmarks: the least an SDL program does to show a window of
// the game's size on the same kind of renderer. It presents one frame and says so on stdout;
// with --keep-presenting it then clears and presents 60 frames a second, paced by vsync or,
// where the display has none, by a sleep, until it is closed or interrupted; with --wait-events
// it draws nothing more and sleeps in SDL_WaitEvent, the least an idle window can cost; with
// --record SECONDS OUT_FILE it clears and presents 60 frames a second on a grid of 1/60 s,
// sleeping to each frame's due time, for SECONDS and writes one line per frame to OUT_FILE,
// "work_us interval_us" (the clear and present; from the last present's end to this one's, 0
// for the first), as the frame-time benchmark reads them. With --text FONT_FILE before the
// others, its first frame also shows one line of text drawn with SDL_ttf, as the cold start of a
// program that has something to say.
//
// It takes the game's renderer: without a graphics device SDL's software renderer, drawing
// straight to the window, so both sides of a comparison draw on the same path.

#include "engine/backend/sdl/graphics_device.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/// One line of text in the window's middle; false (SDL's error on stderr) when it cannot.
bool DrawText(SDL_Renderer* renderer, const char* fontFile)
{
    if (TTF_Init() != 0)
        return false;
    TTF_Font* font = TTF_OpenFont(fontFile, 42);
    SDL_Surface* line = font ? TTF_RenderUTF8_Blended(font, "\xe7\x8c\x9c\xe6\xad\x8c\xe5\x90\x8d 123", {255, 255, 255, 255}) : nullptr;
    SDL_Texture* texture = line ? SDL_CreateTextureFromSurface(renderer, line) : nullptr;
    if (texture) {
        const SDL_Rect where {(540 - line->w) / 2, (960 - line->h) / 2, line->w, line->h};
        SDL_RenderCopy(renderer, texture, nullptr, &where);
        SDL_DestroyTexture(texture);
    }
    SDL_FreeSurface(line);
    if (font)
        TTF_CloseFont(font);
    return texture != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const char* fontFile = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--text") == 0) {
        fontFile = argv[2];
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    const bool keepPresenting = argc > 1 && std::strcmp(argv[1], "--keep-presenting") == 0;
    const bool waitEvents = argc > 1 && std::strcmp(argv[1], "--wait-events") == 0;
    const bool record = argc > 3 && std::strcmp(argv[1], "--record") == 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sdl_minimal_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 540, 960,
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    const bool software = !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && !HasGraphicsDevice("/dev");
    if (software)
        DrawSoftwareStraightToTheWindow();
    SDL_Renderer* renderer = window && !software
        ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC)
        : nullptr;
    if (!renderer && window)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        std::fprintf(stderr, "sdl_minimal_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetRenderDrawColor(renderer, 40, 20, 70, 255);
    SDL_RenderClear(renderer);
    if (fontFile && !DrawText(renderer, fontFile)) {
        std::fprintf(stderr, "sdl_minimal_window: %s: %s\n", fontFile, SDL_GetError());
        return 1;
    }
    SDL_RenderPresent(renderer);
    std::printf("first frame presented\n");
    std::fflush(stdout);

    bool waiting = waitEvents;
    while (waiting) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0 || event.type == SDL_QUIT)
            waiting = false;
    }
    if (record) {
        const double seconds = std::atof(argv[2]);
        const Uint64 frequency = SDL_GetPerformanceFrequency();
        const auto micros = [frequency](Uint64 ticks) { return static_cast<long long>(ticks * 1000000 / frequency); };
        const double interval = static_cast<double>(frequency) / 60;
        std::vector<long long> lines;
        lines.reserve(static_cast<std::size_t>(seconds * 140) + 16);
        const Uint64 start = SDL_GetPerformanceCounter();
        Uint64 lastPresent = 0;
        double due = static_cast<double>(start);
        bool open = true;
        while (open && SDL_GetPerformanceCounter() - start < static_cast<Uint64>(seconds * static_cast<double>(frequency))) {
            const Uint64 began = SDL_GetPerformanceCounter();
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                if (event.type == SDL_QUIT)
                    open = false;
            }
            SDL_RenderClear(renderer);
            SDL_RenderPresent(renderer);
            const Uint64 ended = SDL_GetPerformanceCounter();
            lines.push_back(micros(ended - began));
            lines.push_back(lastPresent ? micros(ended - lastPresent) : 0);
            lastPresent = ended;
            due += interval;
            const double now = static_cast<double>(SDL_GetPerformanceCounter());
            if (due < now - interval)
                due = now; // behind by a whole frame: start the grid again
            else if (due > now)
                SDL_Delay(static_cast<Uint32>((due - now) * 1000 / static_cast<double>(frequency) + 0.999));
        }
        std::FILE* out = std::fopen(argv[3], "w");
        if (!out) {
            std::fprintf(stderr, "sdl_minimal_window: cannot write %s\n", argv[3]);
            return 1;
        }
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            std::fprintf(out, "%lld %lld\n", lines[i], lines[i + 1]);
        std::fclose(out);
    }
    bool running = keepPresenting;
    Uint64 next = SDL_GetTicks64();
    while (running) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT)
                running = false;
        }
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        next += 16;
        const Uint64 now = SDL_GetTicks64();
        if (next > now)
            SDL_Delay(static_cast<Uint32>(next - now));
        else
            next = now;
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
