// The desktop game on its home panel, for the idle benchmark: the window, the engine and the
// game exactly as songquiz runs them, with the launch scene passed by clicks put on SDL's queue
// the way the display server delivers a player's. Prints "home panel idle" once the home panel
// is up and nothing covers it, saves a picture of it in DATA_DIR a second later, then keeps
// running until the window closes or it is interrupted. With --background the window then
// loses the focus, as when the player switches to another program, and it prints "home panel
// in the background".
//
// Usage: bench_desktop_idle DATA_DIR [ASSETS_DIR] [--background]

#include "app/windowed_run.h"
#include "game_window.h"
#include "engine/backend/sdl/window_host.h"
#include "engine/core/settings.h"
#include "game/root/game.h"
#include "game/shell/home_scene.h"
#include "game/shell/load_manager.h"
#include "game/shell/scenes_manager.h"

#include <SDL_image.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool background = std::erase(arguments, std::string("--background")) > 0;
    if (arguments.empty()) {
        std::fputs("usage: bench_desktop_idle DATA_DIR [ASSETS_DIR] [--background]\n", stderr);
        return 2;
    }
    Paths paths = Paths::Resolve({arguments[0], arguments.size() > 1 ? arguments[1] : ""});
    const std::unique_ptr<WindowHost> made = OpenGameWindow("bench_desktop_idle", paths);
    if (!made)
        return 1;
    WindowHost& host = *made;
    {
        Game game(host.GetEngine());
        BindGameKeys(host, game);
        game.Start();
        LaunchWalk walk;
        enum class Stage { Launch, Entering, Idle } stage = Stage::Launch;
        std::uint64_t idleFrom = 0;
        bool savedPicture = false;
        while (host.Step()) {
            if (stage == Stage::Launch) {
                if (walk.Step(host, game))
                    stage = Stage::Entering;
            } else if (stage == Stage::Entering && game.Scenes().ActiveScene() == ScenesManager::kMainScene
                && !(game.Loading() && game.Loading()->Visible())) {
                std::puts("home panel idle");
                std::fflush(stdout);
                stage = Stage::Idle;
                idleFrom = host.FramesRun();
            } else if (stage == Stage::Idle && !savedPicture && host.FramesRun() >= idleFrom + 60) {
                // What was measured, for a person to look at; a second in, before the measuring starts.
                savedPicture = true;
                if (Result<SdlSurface> picture = host.Capture(); picture)
                    IMG_SavePNG(picture.Value().get(), (paths.DataDir() / "home_panel_idle.png").c_str());
                if (background) {
                    SDL_Event event {};
                    event.window.type = SDL_WINDOWEVENT;
                    event.window.windowID = SDL_GetWindowID(host.Window());
                    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
                    SDL_PushEvent(&event);
                    std::puts("home panel in the background");
                    std::fflush(stdout);
                }
            }
        }
        UnbindGameKeys(host);
    }
    std::printf("frames run %llu, presented %llu\n", static_cast<unsigned long long>(host.FramesRun()),
        static_cast<unsigned long long>(host.FramesPresented()));
    return 0;
}
