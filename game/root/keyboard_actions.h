#pragma once

class Game;

/// What the back key (Escape) does: while a full-screen ad is up, only what the ad allows (a
/// splash is skipped, a video closed once its close button shows); else closes the pop-up in
/// front (a window or the settings popup); with none open, leaves the level panel for the home
/// panel through the panel's own back button. False when there is nothing to go back from.
bool GoBack(Game& game);

/// What the pause key (Space) does while the level panel is open and no full-screen ad is up:
/// the same as the level's pause button.
void TogglePause(Game& game);
