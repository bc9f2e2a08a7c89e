#pragma once

#include "engine/core/subscription.h"

#include <string>
#include <string_view>

class Game;

/// The line printed on stderr when the game server cannot be reached at start: where the
/// game tried and the two ways out.
[[nodiscard]] std::string ServerUnreachableNotice(std::string_view url);

/// Prints the notices of a run on stderr while it lives: the game server that cannot be
/// reached (once) and a main scene that cannot be built.
struct ConsoleNotices {
    Subscription server;
    Subscription scene;
};
[[nodiscard]] ConsoleNotices PrintConsoleNotices(Game& game);
