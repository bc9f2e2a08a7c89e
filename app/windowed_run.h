#pragma once

#include <cstdint>

class Game;
class Paths;
class Settings;
class WindowHost;
struct Options;

/// Plays the game in a desktop window until the player closes it (or the process is asked to
/// end). Returns the exit code: 0 after a clean close, 1 when no window could be opened, with
/// a message that suggests --headless.
int RunWindowedGame(const Options& options, Paths paths, Settings settings, std::uint64_t seed);

/// Gives the window's back and pause keys to the game's actions for them (GoBack and
/// TogglePause). The game must outlive the binding or be unbound with UnbindGameKeys first.
void BindGameKeys(WindowHost& host, Game& game);
void UnbindGameKeys(WindowHost& host);
