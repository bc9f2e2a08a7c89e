/*
 * Builds the parts of a running game, connects them and takes them down. The constructor installs
 * the audio hooks, makes the scene layers, then the systems, managers and audio, then the entry
 * component that refers to several of them, and last the settings popup, the top bar and the
 * engine listeners. Later parts hold references to earlier ones, so the order of making, and its
 * reverse in the destructor, must be kept. Start is a separate step for when everything exists.
 */
#include "game/shell/game.h"

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "game/shell/background_music.h"
#include "game/shell/buy_coins_bar.h"
#include "game/shell/buy_lives_bar.h"
#include "game/shell/coins_system.h"
#include "game/shell/lives_system.h"
#include "game/shell/main.h"
#include "game/shell/setting_popup.h"
#include "game/shell/sound_manager.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/song/song_level.h"

/// Routes the global audio switches and the reachability test of GameplayConstants to the
/// components of this game; a component that does not exist (the song level, before the
/// the first level panel opens) is simply not reached.
class Game::Hooks final : public GameplayHooks {
public:
    explicit Hooks(Game& game)
        : game(game)
    {
    }

    [[nodiscard]] bool NoMuteAD() const override { return game.switches.NoMuteAD; }
    [[nodiscard]] bool InternetReachable() const override
    {
        // Every state except NotReachable counts as connected.
        return game.engine.Network().Get() != NetworkReachability::NotReachable;
    }
    void SetBackgroundMusicVolume(bool state) override
    {
        // The hooks are installed before the music is made and stay so after the destructor has
        // reset it, so null is an expected state here.
        if (game.music)
            game.music->SetVolume(state);
    }
    void SetBackgroundMusicMute(bool state) override
    {
        if (game.music)
            game.music->SetMute(state);
    }
    void SetSongVolume(bool state) override
    {
        if (SongLevel::instance)
            SongLevel::instance->SetVolume(state);
    }
    void SetSongPause(bool state) override
    {
        if (SongLevel::instance)
            SongLevel::instance->SetPause(state);
    }
    void PlatformAVAudioSession(bool state) override { game.engine.Bridge().AVAudioSession(state); }

private:
    Game& game;
};

Game::Game(Engine& engine)
    : engine(engine)
    , templates(engine.GetPaths().AssetsDir())
{
    hooks = std::make_unique<Hooks>(*this);
    // Installed ahead of all components, so one that uses the constants' switches while being
    // constructed already finds the hooks.
    Constants().SetHooks(hooks.get());
    // Must run before the window and tips managers are made, as they are handed the layers by
    // reference.
    BuildLayers();

    KeyValueStore& store = engine.Store();
    lives = std::make_unique<LivesSystem>(store, engine.Wall(), engine.Loop(), Constants());
    coins = std::make_unique<CoinsSystem>(store);
    windows = std::make_unique<UIManager>(templates, *windowLayer, engine.Tweens());
    tips = std::make_unique<TipsManager>(templates, *tipsLayer, engine.Tweens());
    music = std::make_unique<BackgroundMusic>(BackgroundMusic::Services {store, engine.Mixer(), engine.Routines()});
    sounds = std::make_unique<SoundManager>(SoundManager::Services {store, engine.Mixer(), engine.Routines()});
    main = std::make_unique<Main>(
        Main::Services {store, Constants(), engine.Routines(), engine.Bridge(), *lives, *coins, *windows});

    const auto& assets = engine.GetPaths().AssetsDir();
    music->LoadClipsAsync(engine.Decoder(), {BackgroundMusic::TrackFile(assets)});
    sounds->LoadSoundsAsync(engine.Decoder(), SoundManager::EffectFiles(assets));

    // A popup that cannot be built is only logged: the game runs on and Settings() returns null.
    if (auto popup = SettingPopup::Create(templates, *windowLayer, store))
        settingPopup = std::move(popup.Value());
    else
        Log::Error("settings popup: {}", popup.GetError().message);
    BuildTopBar();

    // Both listeners use main, so they are connected once it exists. The mute switch is read at
    // each focus change, so a value set later by a config takes effect.
    focus = engine.OnFocusChanged(
        [this](bool hasFocus) { main->OnApplicationFocus(hasFocus, switches.OnApplicationFocusMute); });
    pointerDown = engine.OnPointerDown([this] { main->OnPointerDown(); });
}

Game::~Game()
{
    // The listeners dereference main and must be gone before it is reset.
    focus.Reset();
    pointerDown.Reset();
    // Components go in reverse order of making; the hooks last, as the others may call them.
    coinsBar.reset();
    livesBar.reset();
    settingPopup.reset();
    main.reset();
    sounds.reset();
    music.reset();
    tips.reset();
    windows.reset();
    coins.reset();
    lives.reset();
    // The hooks object is destroyed with the members after this body, so the constants must let go
    // of it first.
    Constants().SetHooks(nullptr);
    // The layers go after the components, which were given nodes inside them.
    for (Node* layer : {tipsLayer, windowLayer, topBarLayer, panelLayer}) {
        if (layer)
            layer->Destroy();
    }
    engine.GetScene().EndFrame();
}

void Game::BuildLayers()
{
    Node& root = engine.GetScene().Root();
    const auto makeLayer = [&root](const char* name) {
        Node& layer = root.AddChild(name);
        // Anchors from corner to corner stretch the layer over its whole parent.
        layer.SetAnchors({0, 0}, {1, 1});
        return &layer;
    };
    // Creation order is the back-to-front order: moving a line changes which layer covers which.
    panelLayer = makeLayer("Panels");
    topBarLayer = makeLayer("TopBar");
    windowLayer = makeLayer("Windows");
    tipsLayer = makeLayer("Tips");
}

void Game::BuildTopBar()
{
    const auto place = [this](std::string_view name) -> Node* {
        Result<std::unique_ptr<Node>> bar = templates.Instantiate(name);
        if (!bar) {
            Log::Error("top bar: {}", bar.GetError().message);
            return nullptr;
        }
        // The layer takes ownership of the tree; the returned pointer only borrows it. After a
        // failed template the caller gets null and leaves that bar unmade.
        return &topBarLayer->AddChild(std::move(bar.Value()));
    };
    // Neither bar is given tweens here, so a lost life does not rock the heart and a new coin
    // balance shows at once.
    if (Node* node = place("Prefabs/UI/BuyLivesBar"))
        livesBar = std::make_unique<BuyLivesBar>(*node, *lives, Constants(), *windows, tips.get());
    if (Node* node = place("Prefabs/UI/BuyCoinsBar"))
        coinsBar = std::make_unique<BuyCoinsBar>(*node, *coins);
}

void Game::Start()
{
    main->Start();
    music->Start();
}
