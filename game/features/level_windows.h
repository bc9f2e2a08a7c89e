#pragma once

#include <functional>

class BuyBoosterButton;
class BuyCoinsBar;
class CoinsSystem;
class KeyValueStore;
class LivesSystem;
class Main;
class RoutineScheduler;
class SoundManager;
class TipsManager;
class TweenManager;
class UIManager;
struct GameplayConstants;
struct LevelAds;

/// What the result, shop and progress windows stand on; everything outlives the windows.
struct LevelWindowServices {
    GameplayConstants& constants;
    Main& main;
    LivesSystem& lives;
    CoinsSystem& coins;
    KeyValueStore& store;
    SoundManager* sounds;
    TipsManager* tips;
    TweenManager& tweens;
    RoutineScheduler& routines;
    const LevelAds& ads;
    /// Starts the next level on the level panel (the result window's button).
    std::function<void()> startNextLevel;
    /// The level's hint button, null while there is none.
    std::function<BuyBoosterButton*()> hintButton;
    /// The top bar's coin counter, where credited coins fly to; null while there is none.
    std::function<BuyCoinsBar*()> coinsBar = {};
    /// Opens the lucky wheel (the result window's wheel button); empty: no wheel.
    std::function<void(bool nativeState)> openWheel = {};
};

/// Makes the window manager run the result window, the two shop windows and the grade, pet
/// and congratulations windows with their own classes.
void RegisterLevelWindows(UIManager& windows, const LevelWindowServices& services);
