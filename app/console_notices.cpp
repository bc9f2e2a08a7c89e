/*
 * Turns two failures the game reports, a server it cannot use and a main scene that cannot be
 * built, into lines on stderr, flushed as they are printed.
 */
#include "app/console_notices.h"

#include "game/root/game.h"
#include "game/shell/game_server_watch.h"
#include "game/shell/scenes_manager.h"

#include <fmt/format.h>

#include <cstdio>

std::string ServerUnreachableNotice(std::string_view url, int httpStatus)
{
    // A positive status means the server did answer, so advice to start it would mislead.
    if (httpStatus > 0) {
        return fmt::format("songquiz: the game server at {} answers the game's requests with HTTP status {}; the "
                           "login is retried (the server's log says why it refuses them)",
            url, httpStatus);
    }
    return fmt::format("songquiz: cannot reach the game server at {}; start it with scripts/play, or play the "
                       "built-in songs with --setting Release=false",
        url);
}

ConsoleNotices PrintConsoleNotices(Game& game)
{
    ConsoleNotices notices;
    notices.server = game.ServerWatch().OnUnreachable([](std::string_view url, int httpStatus) {
        std::fprintf(stderr, "%s\n", ServerUnreachableNotice(url, httpStatus).c_str());
        std::fflush(stderr);
    });
    notices.scene = game.Scenes().OnMainSceneFailed([](std::string_view error) {
        // A string_view need not end in a null character, so its length is passed as the
        // precision, which printf reads as an int.
        std::fprintf(stderr, "songquiz: the game cannot start: %.*s\n", static_cast<int>(error.size()), error.data());
        std::fflush(stderr);
    });
    return notices;
}
