// The yardstick of the window benchmarks: the least an SDL program does to show a window of
// the game's size on the same kind of renderer. It presents one frame and says so on stdout;
// with --keep-presenting it then clears and presents 60 frames a second, paced by vsync or,
// where the display has none, by a sleep, until it is closed or interrupted; with --wait-events
// it draws nothing more and sleeps in SDL_WaitEvent, the least an idle window can cost.

#include <SDL.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool keepPresenting = argc > 1 && std::strcmp(argv[1], "--keep-presenting") == 0;
    const bool waitEvents = argc > 1 && std::strcmp(argv[1], "--wait-events") == 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sdl_minimal_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 540, 960,
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* renderer
        = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC) : nullptr;
    if (!renderer && window)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        std::fprintf(stderr, "sdl_minimal_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetRenderDrawColor(renderer, 40, 20, 70, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    std::printf("first frame presented\n");
    std::fflush(stdout);

    bool waiting = waitEvents;
    while (waiting) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0 || event.type == SDL_QUIT)
            waiting = false;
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
