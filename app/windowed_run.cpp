/*
 * Plays the game in a desktop window, routing the window's keys to the game for as long as the
 * game exists.
 */
#include "app/windowed_run.h"

#include "app/console_notices.h"
#include "app/options.h"
#include "engine/backend/sdl/window_host.h"
#include "engine/core/log.h"
#include "game/redpacket/red_envelope_manager.h"
#include "game/root/game.h"
#include "game/root/keyboard_actions.h"

#include <cstdio>

// The actions hold a reference to the game and are set on the host's input, which outlives it in
// RunWindowedGame. Typed text and erasing go to the red packets.
void BindGameKeys(WindowHost& host, Game& game)
{
    host.Input().SetBackAction([&game] { GoBack(game); });
    host.Input().SetPauseAction([&game] { TogglePause(game); });
    host.Input().SetTextAction([&game](std::string_view typed) { game.RedPackets().TypeText(typed); });
    host.Input().SetEraseAction([&game] { game.RedPackets().EraseText(); });
}

// Replaces each action with an empty one, so the host keeps no reference to the game. An action
// added to BindGameKeys needs its counterpart here.
void UnbindGameKeys(WindowHost& host)
{
    host.Input().SetBackAction({});
    host.Input().SetPauseAction({});
    host.Input().SetTextAction({});
    host.Input().SetEraseAction({});
}

int RunWindowedGame(const Options& options, Paths paths, Settings settings, std::uint64_t seed)
{
    WindowHost::Options hostOptions;
    hostOptions.paths = std::move(paths);
    hostOptions.settings = std::move(settings);
    hostOptions.seed = seed;
    hostOptions.width = options.windowWidth;
    hostOptions.height = options.windowHeight;
    hostOptions.fullscreen = options.fullscreen;
    Result<std::unique_ptr<WindowHost>> host = WindowHost::Create(std::move(hostOptions));
    if (!host) {
        std::fprintf(stderr, "songquiz: %s\nsongquiz: run with --headless to play without a window\n",
            host.GetError().message.c_str());
        return 1;
    }
    {
        // Lives in an inner block, so the game and its notices are gone before the closing log
        // line and before the host is destroyed.
        Game game((*host)->GetEngine());
        const ConsoleNotices notices = PrintConsoleNotices(game);
        BindGameKeys(**host, game);
        game.Start();
        (*host)->Run();
        // Has to come before the block ends, while the game the actions refer to still exists.
        UnbindGameKeys(**host);
    }
    Log::Info("window closed; the game ends");
    return 0;
}
