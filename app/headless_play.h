#pragma once

class Game;
class HeadlessHost;
struct Options;

/// Runs a headless game from its launch scene until the process is asked to end, drawing each
/// screen offscreen the first time it comes up. With --screenshots DIR a tour walks through
/// every screen and window, their pictures are saved in DIR, and the run ends when the tour
/// does. Returns the exit code: 1 when no Chinese font is installed (the message names the
/// package), when the tour got stuck or a picture could not be written.
int PlayHeadless(HeadlessHost& host, Game& game, const Options& options);
