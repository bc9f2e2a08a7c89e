#pragma once

#include "engine/core/listener_list.h"
#include "engine/scene/template_loader.h"
#include "game/shell/gameplay_constants.h"

#include <memory>

class BackgroundMusic;
class BuyCoinsBar;
class BuyLivesBar;
class CoinsSystem;
class Engine;
class LivesSystem;
class Main;
class Node;
class SettingPopup;
class SoundManager;
class TipsManager;
class UIManager;

/// The composition root of the game: owns every game component of a run, makes them in the
/// order the entry component expects, wires them to the engine's services and to each other,
/// and takes them down in reverse. Each component's static accessor is set while it lives, so
/// a second Game in the same process (one per test) starts clean.
class Game {
public:
    /// Switches of the game config that the shell reads; the defaults hold until a config
    /// record is applied.
    struct ConfigSwitches {
        bool NoMuteAD = false;
        bool OnApplicationFocusMute = false;
    };

    explicit Game(Engine& engine);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    /// The scene starts running: the entry component's start order, then the music.
    void Start();

    [[nodiscard]] Engine& GetEngine() { return engine; }
    [[nodiscard]] GameplayConstants& Constants() { return constantsScope.Constants(); }
    [[nodiscard]] ConfigSwitches& Switches() { return switches; }
    [[nodiscard]] TemplateLoader& Templates() { return templates; }
    [[nodiscard]] Main& GetMain() { return *main; }
    [[nodiscard]] LivesSystem& Lives() { return *lives; }
    [[nodiscard]] CoinsSystem& Coins() { return *coins; }
    [[nodiscard]] UIManager& Windows() { return *windows; }
    [[nodiscard]] TipsManager& Tips() { return *tips; }
    [[nodiscard]] BackgroundMusic& Music() { return *music; }
    [[nodiscard]] SoundManager& Sounds() { return *sounds; }
    [[nodiscard]] SettingPopup* Settings() { return settingPopup.get(); }

    /// Layers under the scene root, back to front: the panels of the main scene, the top bar
    /// with lives and coins, the pop-up windows, the toasts.
    [[nodiscard]] Node& PanelLayer() { return *panelLayer; }
    [[nodiscard]] Node& TopBarLayer() { return *topBarLayer; }
    [[nodiscard]] Node& WindowLayer() { return *windowLayer; }
    [[nodiscard]] Node& TipsLayer() { return *tipsLayer; }

private:
    class Hooks;

    void BuildLayers();
    void BuildTopBar();

    Engine& engine;
    GameplayConstants::Scope constantsScope;
    ConfigSwitches switches;
    TemplateLoader templates;
    Node* panelLayer = nullptr;
    Node* topBarLayer = nullptr;
    Node* windowLayer = nullptr;
    Node* tipsLayer = nullptr;
    std::unique_ptr<LivesSystem> lives;
    std::unique_ptr<CoinsSystem> coins;
    std::unique_ptr<UIManager> windows;
    std::unique_ptr<TipsManager> tips;
    std::unique_ptr<BackgroundMusic> music;
    std::unique_ptr<SoundManager> sounds;
    std::unique_ptr<Main> main;
    std::unique_ptr<SettingPopup> settingPopup;
    std::unique_ptr<BuyLivesBar> livesBar;
    std::unique_ptr<BuyCoinsBar> coinsBar;
    std::unique_ptr<Hooks> hooks;
    Subscription focus;
    Subscription pointerDown;
};
