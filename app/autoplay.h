#pragma once

#include <cstdint>

class Game;
class HeadlessHost;
struct Options;

/// The --autoplay entry: runs the bot, prints the summary line on stdout; the exit code. With
/// --screenshots each screen and window is saved the first time it comes up in the run.
int RunAutoplay(HeadlessHost& host, Game& game, const Options& options, std::uint64_t seed);
