#pragma once

#include "engine/core/subscription.h"

#include <string>
#include <string_view>

class Game;

/// The line printed on stderr when the game server cannot be reached at start (httpStatus 0):
/// where the game tried and the two ways out; or when it answers with an error status.
[[nodiscard]] std::string ServerUnreachableNotice(std::string_view url, int httpStatus = 0);

/// Prints the notices of a run on stderr while it lives: the game server that cannot be
/// reached or answers with an error (once each way) and a main scene that cannot be built.
struct ConsoleNotices {
    Subscription server;
    Subscription scene;
};
[[nodiscard]] ConsoleNotices PrintConsoleNotices(Game& game);
