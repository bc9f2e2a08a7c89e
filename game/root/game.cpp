/*
 * Creates the game's components on top of the engine and wires them together. The constructor runs
 * the Build steps in an order where each finds what it dereferences, and callbacks look up at call
 * time what is built later or may have failed to build. Start then loads the home scene. From
 * there a login reply starts the song cache and pool, the config drives the loading screen,
 * trackers and ads, and rewarded videos serve levels, red packets and side features. Release,
 * offlinePlay and serverLevelsEnded in the shared constants record whether server or built-in
 * levels play.
 */
#include "game/root/game.h"

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "engine/net/http_client.h"
#include "game/ads/ad_adapter_registry.h"
#include "game/ads/ad_bubble_manager.h"
#include "game/ads/ad_manager.h"
#include "game/ads/ad_panels.h"
#include "game/ads/debug_ad_adapter.h"
#include "game/ads/puzzle_ad_manager.h"
#include "game/ads/uparpu_ad_adapter.h"
#include "engine/platform/mediation_sdk.h"
#include "game/config/app_config.h"
#include "game/config/game_config_helper.h"
#include "game/config/game_config_manager.h"
#include "game/net/game_net_work_manager.h"
#include "game/net/game_server_records.h"
#include "game/redpacket/red_envelope_manager.h"
#include "game/redpacket/red_manager.h"
#include "game/i18n/lang.h"
#include "game/i18n/language_localization_manager.h"
#include "game/redpacket/pao_ma_deng_manager.h"
#include "game/shell/background_music.h"
#include "game/shell/buy_coins_bar.h"
#include "game/shell/buy_lives_bar.h"
#include "game/shell/coins_system.h"
#include "game/shell/game_server_watch.h"
#include "game/shell/home_scene.h"
#include "game/shell/lives_system.h"
#include "game/shell/load_manager.h"
#include "game/shell/main.h"
#include "game/shell/main_scene.h"
#include "game/shell/picture_scene.h"
#include "game/shell/scene_ambience.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/setting_popup.h"
#include "game/shell/sound_manager.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/shell/song_level.h"
#include "game/features/level_windows.h"
#include "game/side/side_features.h"
#include "game/side/song_home_manager.h"
#include "game/song/song_manager.h"
#include "game/song/song_data_manager.h"
#include "game/song/song_pool_manager.h"
#include "game/tracking/data_tracking_manager.h"
#include "game/tracking/error_report.h"
#include "game/tracking/http_report.h"
#include "game/tracking/thinking_data_tracker.h"
#include "game/tracking/zelvo_data_tracker.h"
#include "game/util/game_utils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
constexpr std::string_view kServerBackToast = "已连接服务器，下一关起进入在线关卡";
constexpr std::string_view kServerLevelsEndedToast = "服务器上的关卡已全部通关，点击开始游戏继续畅玩内置关卡";
} // namespace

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
        // Only NotReachable counts as offline, so a carrier data network passes as reachable.
        return game.engine.Network().Get() != NetworkReachability::NotReachable;
    }
    void SetBackgroundMusicVolume(bool state) override
    {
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
        if (SongLevel* level = game.Level())
            level->SetVolume(state);
    }
    void SetSongPause(bool state) override
    {
        if (SongLevel* level = game.Level())
            level->SetPause(state);
    }
    void PlatformAVAudioSession(bool state) override { game.engine.Bridge().AVAudioSession(state); }

private:
    Game& game;
};

Game::Game(Engine& engine)
    : engine(engine)
    , templates(engine.GetPaths().AssetsDir())
    , layers(engine)
    , hooks(*this)
{
    HttpClient::Options httpOptions;
    httpOptions.caBundle = engine.GetSettings().Get("caBundle");
    // Comes before tracking and ads: both keep using this client, by reference or by raw pointer.
    http = std::make_unique<HttpClient>(engine.Dispatcher(), httpOptions);
    // Must precede BuildAds, which dereferences tracking when it creates the ad manager.
    BuildTracking();
    BuildAds();

    KeyValueStore& store = engine.Store();
    lives = std::make_unique<LivesSystem>(store, engine.Wall(), engine.Loop(), Constants());
    coins = std::make_unique<CoinsSystem>(store);
    windows = std::make_unique<UIManager>(templates, *layers.window, engine.Tweens());
    tips = std::make_unique<TipsManager>(templates, *layers.tips, engine.Tweens());
    windows->SetFeaturelessButtonAction([this] { tips->ShowTips(TipsManager::kComingSoon); });
    const ::Settings& settings = engine.GetSettings();
    const std::filesystem::path& assetsDir = engine.GetPaths().AssetsDir();
    localization = std::make_unique<LanguageLocalizationManager>(LanguageLocalizationManager::Services {
        assetsDir / "Localization.csv", store, settings.Get("systemLanguage"), settings.Get("scramblerKey"),
        settings.Get("scrambledPlaceholder")});
    lang = std::make_unique<Lang>(assetsDir, AppConfig::LangFor(settings.Get("systemLanguage")));
    music = std::make_unique<BackgroundMusic>(BackgroundMusic::Services {store, engine.Mixer(), engine.Routines()});
    sounds = std::make_unique<SoundManager>(SoundManager::Services {store, engine.Mixer(), engine.Routines()});
    main = std::make_unique<Main>(
        Main::Services {store, Constants(), engine.Routines(), engine.Bridge(), *lives, *coins, *windows});
    main->SetTracker(tracking.get());
    // Needs main, which it connects to the server. The login steps it registers run only once a
    // reply comes, so they may reach components built further down.
    BuildGameServer();

    BuildConfig();

    const auto& assets = engine.GetPaths().AssetsDir();
    music->LoadClipsAsync(engine.Decoder(), {BackgroundMusic::TrackFile(assets)});
    sounds->LoadSoundsAsync(engine.Decoder(), SoundManager::EffectFiles(assets));

    // Built before the scene flow, which takes the popup as a raw pointer. If the template fails,
    // the pointer stays null and the game goes on without the popup.
    if (auto popup = SettingPopup::Create(templates, *layers.window, store))
        settingPopup = std::move(popup.Value());
    else
        Log::Error("settings popup: {}", popup.GetError().message);
    BuildTopBar();
    // Comes before the scene flow because that puts songManager into the scenes' seams. The
    // level's own callbacks need scenes only when they are called.
    BuildSongLevel();
    BuildSceneFlow();
    // The ticker first: it lies under the red-packet layer and its popups.
    BuildMarquee();
    // Has to follow the song level and the scene flow, since it writes into songManager and the
    // scenes' seams. It also has to precede BuildAdPolicy, which connects the balance and the
    // preload seam only if redPackets and redManager already exist.
    BuildRedPackets();
    BuildAdBubbles();
    BuildAdPolicy();
    ConnectSongPool();
    BuildSideFeatures();

    // The mute switch is read when the focus changes, not here, so a value the config sets later
    // is respected.
    focus = engine.OnFocusChanged([this](bool hasFocus) {
        main->OnApplicationFocus(hasFocus, switches.OnApplicationFocusMute);
        tracking->OnApplicationFocus(hasFocus);
        if (side)
            side->OnApplicationFocus(hasFocus);
    });
    pointerDown = engine.OnPointerDown([this] { main->OnPointerDown(); });
}

// Defined here because the component types are complete in this file, which std::unique_ptr needs
// in order to delete them.
Game::~Game() = default;

Game::Layers::Layers(Engine& engine)
    : engine(engine)
{
    Node& root = engine.GetScene().Root();
    const auto makeLayer = [&root](const char* name) {
        Node& layer = root.AddChild(name);
        // Anchors from 0 to 1 on both axes stretch the layer over the whole root.
        layer.SetAnchors({0, 0}, {1, 1});
        return &layer;
    };
    // Children added later lie over earlier ones, so this order is the stacking: windows cover the
    // loading screen, tips cover windows, and ads cover the other five layers. Moving a line
    // changes what hides what.
    panel = makeLayer("Panels");
    topBar = makeLayer("TopBar");
    loading = makeLayer("Loading");
    window = makeLayer("Windows");
    tips = makeLayer("Tips");
    ads = makeLayer("Ads");
}

Game::Layers::~Layers()
{
    // Taken down from the top layer to the bottom one, the reverse of the order they were added
    // in.
    for (Node* layer : {ads, tips, window, loading, topBar, panel}) {
        if (layer)
            layer->Destroy();
    }
    engine.GetScene().EndFrame();
}

Game::InstalledHooks::InstalledHooks(Game& game)
    : constants(game.Constants())
    , hooks(std::make_unique<Hooks>(game))
{
    constants.SetHooks(hooks.get());
}

// Takes the raw pointer back while the hooks still exist: a destructor's body runs before its
// members are destroyed. Otherwise the constants would be left pointing at freed hooks.
Game::InstalledHooks::~InstalledHooks() { constants.SetHooks(nullptr); }

void Game::BuildTopBar()
{
    // Lives in the top left corner, coins in the top right, clear of the screen's edges.
    const auto place = [this](std::string_view name, Vec2 corner, Vec2 offset) -> Node* {
        // A bar whose template cannot be built is logged and left out. The caller gets null and
        // creates no component for it, so code asking for livesBar or coinsBar must expect null.
        Result<std::unique_ptr<Node>> bar = templates.Instantiate(name);
        if (!bar) {
            Log::Error("top bar: {}", bar.GetError().message);
            return nullptr;
        }
        Node& node = layers.topBar->AddChild(std::move(bar.Value()));
        // With both anchors on one corner the offset is measured from that corner: 214 to the
        // right of the left edge for lives, 214 to the left of the right edge for coins.
        node.SetAnchors(corner, corner);
        node.SetAnchoredPosition(offset);
        return &node;
    };
    if (Node* node = place("Prefabs/UI/BuyLivesBar", {0, 0}, {214, 92}))
        livesBar = std::make_unique<BuyLivesBar>(*node, *lives, Constants(), *windows, tips.get(), &engine.Tweens());
    if (Node* node = place("Prefabs/UI/BuyCoinsBar", {1, 0}, {-214, 92})) {
        const BuyCoinsBar::Effects effects {engine.Tweens(), templates};
        coinsBar = std::make_unique<BuyCoinsBar>(*node, *coins, tips.get(), &effects);
    }
}

void Game::BuildSceneFlow()
{
    windows->SetWindowClass(WindowType::LoadWindow, [this] { return std::make_unique<LoadWindow>(banner); });
    // A failed template leaves loading null. The server, offline and config callbacks test for
    // that before they show or hide a load type.
    if (auto screen = LoadManager::Create(templates, *layers.loading, Constants()))
        loading = std::move(screen.Value());
    else
        Log::Error("loading screen: {}", screen.GetError().message);
    scenes = std::make_unique<ScenesManager>(ScenesManager::Services {templates, *layers.panel, *layers.topBar,
        engine.Routines(), engine.Loop(), engine.GetSettings(), engine.Bridge(), Constants(), *main, *windows, *tips,
        *music, settingPopup.get(), loading.get()});
    // The seams are filled in stages: the tracker and level here, then the ticker, button
    // position, ad bubble, preload and song type by later Build steps.
    scenes->GetSeams().tracker = tracking.get();
    // Level() returns this same seam, so the song volume and pause hooks reach the level from here
    // on.
    scenes->GetSeams().songLevel = songManager.get();
    screenShown = scenes->OnScreenShown([this](std::string_view screen) { AnimateScreen(screen); });
}

void Game::BuildAdBubbles()
{
    adBubbles = std::make_unique<ADBubbleManager>(ADBubbleManager::Services {templates, engine.Loop(), engine.Rng(),
        *windows,
        [this]() -> Node* {
            // Looked up at each call, since the picture scene may not exist yet. A pointer taken
            // now would miss the one created later.
            PictureScene* panel = scenes ? scenes->GetPictureScene() : nullptr;
            return panel ? panel->Root() : nullptr;
        },
        [this] { return config ? config->Loader().GetConfig().cpLevelAdBubble : IdiomConfig {}.cpLevelAdBubble; }});
    scenes->GetSeams().showAdBubble = [this] { adBubbles->ShowBubble(); };
    // bubbleAds is still unfilled at this point; BuildAdPolicy sets it. The factory reads it when
    // a window is created, which is why it captures this and not a copy of the ads.
    windows->SetWindowClass(WindowType::AdBubbleWindow, [this] {
        return std::make_unique<AdBubbleWindow>(
            AdBubbleWindow::Services {*lives, *coins, tips.get(), engine.Rng(), bubbleAds});
    });
}

void Game::BuildAdPolicy()
{
    adPolicy = std::make_unique<PuzzleADManager>(PuzzleADManager::Services {*adManager,
        [this](std::string_view text) { tips->ShowTips(text); }, [this] { return Constants().NetWorkCheck(); },
        [this] { return config ? config->Loader().GetConfig().rewardADTipsCount : IdiomConfig {}.rewardADTipsCount; }});

    GameplayAds levelEndAds;
    // cashBalance is set near the end of this function, and only when there is a red-packet
    // client. Until then, or without one, the balance counts as 0.
    levelEndAds.GetPlayerMoney = [this] { return cashBalance ? cashBalance() : std::int64_t {0}; };
    // The game goes on after the level-end video whether or not it was watched to the end.
    levelEndAds.ShowRewardVideo = [this](std::string_view position, std::function<void()> over) {
        // The same callback is passed for both outcomes, so it is copied twice; moving it into one
        // argument could leave the other empty.
        return adPolicy->ShowRewardVideo(position, over, over);
    };
    levelEndAds.ShowInterstitialVideo = [this](std::string_view position, std::function<void()> over) {
        return adPolicy->ShowInterstitialVideo(position, std::move(over));
    };
    levelEndAds.RandomValue = [this] { return engine.Rng().Range(0.0F, 1.0F); };
    levelEndAds.LevelIntervals = [this] {
        // One copy of the record gives both bounds, so a config applied between two reads cannot
        // mix an old maximum with a new minimum. The maximum goes first in Intervals.
        const IdiomConfig record = config ? config->Loader().GetConfig() : IdiomConfig {};
        return GameplayAds::Intervals {record.cpThresholdLevelIntervalMax, record.cpThresholdLevelIntervalMin};
    };
    levelEndAds.PreloadADIngoreReady = [this] { adManager->preloadADIngoreReady(); };
    // Hands the level-end set to the constants. The levelEnd entry further down then goes through
    // CPADCount there instead of calling the ad policy itself.
    Constants().SetAds(std::move(levelEndAds));

    const auto hideBanner = [this] { adManager->hideBanner(); };
    const auto showBanner = [this] { adManager->showBannerAd(); };
    const auto showNative = [this](Rect area, std::string_view position) { adManager->showNative(area, 0, 0, position); };
    const auto hideNative = [this] { adManager->hideNative(); };
    // The red-packet video seam was connected before this set was filled, and works because it
    // reads levelAds through this when a video is asked for. Until this point a request would find
    // the entries empty.
    levelAds.hideBanner = hideBanner;
    levelAds.showLastNative = [this] { adManager->showLastNative(); };
    levelAds.showBanner = showBanner;
    levelAds.showNative = showNative;
    levelAds.hideNative = hideNative;
    levelAds.showRewardedVideo = [this](std::string_view placement, std::function<void()> onReward) {
        adPolicy->ShowRewardVideo(placement, std::move(onReward));
    };
    levelAds.levelEnd = [this](std::function<void()> callback) { Constants().CPADCount(std::move(callback)); };
    bubbleAds.hideBanner = hideBanner;
    bubbleAds.showBanner = showBanner;
    bubbleAds.showNative = showNative;
    bubbleAds.hideNative = hideNative;
    bubbleAds.showRewardVideo = [this](std::string_view placement, std::function<void()> onReward) {
        return adPolicy->ShowRewardVideo(placement, std::move(onReward));
    };

    scenes->GetSeams().preloadADIngoreReady = [this] { Constants().preloadADIngoreReady(); };
    if (redManager)
        redManager->GetSeams().preloadADIngoreReady = [this] { Constants().preloadADIngoreReady(); };
    if (redPackets)
        cashBalance = [this] { return redPackets->GetPlayerMoney(); };
    // Only one entry is filled in this set. BuildConfig, ConnectSongPool and BuildSideFeatures
    // supply others at the time their own components are ready.
    GameConfigManager::Seams interval;
    interval.updateCpLevelInterval = [this] { Constants().UpdateCpLevelInterval(); };
    config->Connect(std::move(interval));
}

void Game::AnimateScreen(std::string_view screen)
{
    // The launch scene and the home panel would stand still without their idle motion.
    std::string_view path;
    std::string_view mainButton;
    if (screen == ScenesManager::kHomeScene) {
        path = ScenesManager::kHomeScene;
        mainButton = HomeScene::kPlay;
    } else if (screen == ScenesManager::kMainScene) {
        path = "MainScene/HomePanel";
        mainButton = MainScene::kStartButton;
    } else {
        // Other screens get no idle motion, and the list of ambiences is left as it is.
        return;
    }
    Node* root = layers.panel->Find(path);
    // Entries whose node is gone are dropped before the search, so they neither pile up as scenes
    // are rebuilt nor match a null root. A node that already has an ambience gets no second one,
    // which would animate it twice when its screen is shown again.
    std::erase_if(ambience, [](const auto& life) { return life->Root() == nullptr; });
    const bool animated
        = std::any_of(ambience.begin(), ambience.end(), [root](const auto& life) { return life->Root() == root; });
    if (root && !animated)
        ambience.push_back(std::make_unique<SceneAmbience>(*root, engine, mainButton));
}

void Game::BuildSongLevel()
{
    songManager = std::make_unique<SongManager>(SongManager::Services {
        engine, templates, Constants(), *main, *lives, *windows, tips.get(), sounds.get()});
    songManager->SetTracker(tracking.get());
    // Through the level panel when it hosts the level; a host that built the level elsewhere
    // (the bot without scenes, tests) reloads it in place.
    const auto panelOpen = [this] { return scenes && scenes->LevelPanelOpen() && scenes->GetPictureScene(); };
    songManager->SetReopenLevel([this, panelOpen] {
        if (panelOpen())
            scenes->OpenFillGameScene();
        else
            songManager->LoadLevel(main->reallevelId, false);
    });
    // scenes and side are built after this call, so the window callbacks look them up when used.
    // The hint and coin buttons are asked for in the same way, and null is a possible answer for
    // both.
    RegisterLevelWindows(*windows,
        LevelWindowServices {Constants(), *main, *lives, *coins, engine.Store(), sounds.get(), tips.get(), engine.Tweens(),
            engine.Routines(), levelAds,
            [this, panelOpen] {
                if (panelOpen())
                    scenes->GetPictureScene()->StartFillingGame(true);
                else
                    songManager->LoadLevel(main->reallevelId, true);
            },
            [this] { return songManager ? songManager->HintButton() : nullptr; },
            [this] { return coinsBar.get(); },
            [this](bool nativeState) {
                if (side)
                    side->OpenWheelPopup(nativeState);
            }});
    // The home panel's upgrade button opens the grades and their gifts.
    openUpgrades = std::make_shared<std::function<void(int)>>([this](int) { windows->ShowWindow(WindowType::UpgradeWindow); });
    main->SubscribeUpgrade(openUpgrades);
}

void Game::BuildMarquee()
{
    // Read in binary so the bytes arrive unchanged. If the file cannot be opened, names stays
    // empty and the ticker is still created.
    std::string names;
    const std::filesystem::path file = engine.GetPaths().AssetsDir() / "name.txt";
    if (std::ifstream stream(file, std::ios::binary); stream)
        names.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    else
        Log::Error("marquee: cannot read {}", file.string());
    auto built = PaoMaDengManager::Create(PaoMaDengManager::Services {
        templates, *layers.topBar, engine.Tweens(), engine.Routines(), engine.Rng(), std::move(names)});
    // On failure marquee stays null and the two scene seams below stay empty. The red-packet seam
    // is set regardless, so it tests marquee itself.
    if (!built) {
        Log::Error("marquee: {}", built.GetError().message);
        return;
    }
    marquee = std::move(built.Value());
    // The scenes can start the ticker only after the red packets have loaded. The first start
    // comes from RedManager::Init through its own seam, so a game with red packets turned off
    // shows no ticker.
    scenes->GetSeams().startMarquee = [this] {
        if (redManager && redManager->Loaded())
            marquee->StartShowTips();
    };
    scenes->GetSeams().stopMarquee = [this] { marquee->StopShowTips(); };
}

// Requests and audio decoding finish in their own time, not after a given number of frames. True
// while either still has something pending.
bool Game::AwaitingRealTimeWork() { return http->Pending() > 0 || engine.Decoder().Pending() > 0; }

// Null until the scene flow exists, which the audio hooks rely on to skip the level.
SongLevel* Game::Level() const { return scenes ? scenes->GetSeams().songLevel : nullptr; }

void Game::BuildRedPackets()
{
    redPackets = std::make_unique<RedEnvelopeManager>(RedEnvelopeManager::Services {engine.Store(), engine.Wall(),
        engine.Rng(), *http, engine.Loop(), templates, *layers.topBar, engine.Tweens(), engine.Routines(),
        engine.GetSettings(), engine.Bridge(), tips.get()});
    // Takes redPackets by reference, so the client must exist first. The config is fetched by
    // callback at each use, so records applied later are seen, and a default record is used while
    // config is null.
    redManager = std::make_unique<RedManager>(RedManager::Services {*redPackets, engine.Store(), Constants(), *main,
        engine.Bridge(), engine.Analytics(), tracking.get(), tips.get(),
        [this] { return config ? config->Loader().GetConfig() : IdiomConfig {}; }}, engine.Loop());
    redManager->GetSeams().showRewardVideo = [this](std::string_view placement, std::function<void()> onReward) {
        return levelAds.ShowRewardedVideo(placement, std::move(onReward));
    };
    songManager->SetRedPacketCheck(redPackets.get());
    scenes->GetSeams().setRedPos = [this](Vec2 point) { redManager->SetRedPos(point); };
    redManager->GetSeams().startMarquee = [this] {
        if (marquee)
            marquee->StartShowTips();
    };
}

void Game::Start() { scenes->LoadScene(ScenesManager::kHomeScene); }

void Game::OnServerLevelsEnded()
{
    Log::Warning("levels: the game server's levels are all passed; the built-in levels play from level {}",
        main->reallevelId);
    // Nothing here clears this flag again, so OnServerReached, which derives Release from it,
    // keeps the built-in levels even after another login.
    Constants().serverLevelsEnded = true;
    Constants().Release = false;
    // The loading screen may still wait for a first song that will never come.
    if (loading) {
        loading->HideLoadType(LoadingType::NetworkLoad);
        loading->HideLoadType(LoadingType::SongLoad);
    }
    if (tips)
        tips->ShowTips(kServerLevelsEndedToast);
    // A level panel waiting for the server's data of this level gets a built-in one.
    if (songManager && scenes && scenes->LevelPanelOpen())
        songManager->LoadLevel(main->reallevelId, true);
}

void Game::PlayOffline()
{
    // Once main is initialised the offline choice comes too late and changes nothing.
    if (main->isInit)
        return;
    Log::Info("levels: the built-in levels play from level {} until the game server answers", main->reallevelId);
    // Marks the switch to built-in levels as temporary. OnServerReached acts only on this flag, so
    // without it a later login would leave Release false.
    Constants().offlinePlay = true;
    Constants().Release = false;
    if (loading) {
        loading->HideLoadType(LoadingType::NetworkLoad);
        loading->HideLoadType(LoadingType::SongLoad);
    }
    // This window is separate from the loading screen, so it is closed even when that screen could
    // not be built.
    windows->HideWindow(WindowType::LoadWindow);
}

void Game::OnServerReached()
{
    // Runs after each login reply; an ordinary login has no offline play to end and so shows no
    // toast.
    if (!Constants().offlinePlay)
        return;
    // The level being played stays built-in; the pool the login starts serves the next one.
    Constants().offlinePlay = false;
    // Back to server levels, unless they had run out: with serverLevelsEnded false Release becomes
    // true, with it true Release stays false.
    Constants().Release = !Constants().serverLevelsEnded;
    Log::Info("levels: the game server answers; its levels play from the next level on");
    if (tips)
        tips->ShowTips(kServerBackToast);
}

void Game::BuildTracking()
{
    ::Settings& settings = engine.GetSettings();
    eventReport = std::make_unique<HttpReport>(*http, settings.Get("eventReportUrl"));
    // Reports are wanted once the remote config has loaded and asks for them; the device's
    // details are read then, after the privacy policy was accepted to get there.
    const auto errorReportsOn = [] {
        if (!GameConfigHelper::IsRemoteConfigLoaded())
            return false;
        const auto config = GameConfigHelper::GetRemoteConfig<IGameConfig>();
        return config && config->shouldOpenErrorReport();
    };
    errorReport = std::make_unique<ErrorReport>(ErrorReport::Services {*http, settings.Get("errorReportUrl"),
        engine.Wall(), errorReportsOn, [this, &settings] {
            return ErrorReport::UserInfo(settings.Get("appIdentifier"), settings.Get("appVersion"), {},
                DeviceUtils::getDeviceIdfa(engine.Bridge()), GamePlugin::GetIMEI(engine.Bridge()));
        }});

    const auto screenSize = [&settings] {
        const auto number = [&settings](std::string_view key, int fallback) {
            // A missing key gives the fallback's own digits. Text such as "wide" or a number too
            // large for int throws and gives the fallback too, while "720px" reads as 720, since
            // std::stoi stops at the first non-digit.
            try {
                return std::stoi(settings.Get(key, std::to_string(fallback)));
            } catch (const std::exception&) {
                return fallback;
            }
        };
        return std::pair {number("screenWidth", 540), number("screenHeight", 960)};
    };
    tracking = std::make_unique<DataTrackingManager>(DataTrackingManager::Services {
        engine.Analytics(), engine.Store(), settings.Get("systemLanguage"), screenSize});
    auto own = std::make_unique<ZelvoDataTracker>(ZelvoDataTracker::Services {*eventReport, engine.Wall(),
        [this, &settings] { return ReadUserInfo(settings); }});
    // The raw pointer is taken before ownership moves to tracking. The frame step below uses it,
    // so the tracker must stay registered as long as that step runs.
    ZelvoDataTracker* ownTracker = own.get();
    tracking->RegisterTracker(std::move(own));
    trackInitStep = engine.Loop().AddStep(FrameOrder::kGame, [ownTracker] { ownTracker->CheckInit(); });
}

namespace {

double NumberSetting(const Settings& settings, std::string_view key, double fallback)
{
    const std::string text = settings.Get(key);
    if (text.empty())
        return fallback;
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        Log::Warning("settings: {} is not a number (\"{}\"); {} is used", key, text, fallback);
        return fallback;
    }
}

} // namespace

void Game::BuildAds()
{
    ::Settings& settings = engine.GetSettings();
    MediationSdk::Options network;
    network.appId = settings.Get("adAppID");
    network.appKey = settings.Get("adAppKey");
    // Each option is its own fallback, so a setting that is absent leaves the default of
    // MediationSdk::Options in place.
    network.loadSeconds = NumberSetting(settings, "adLoadSeconds", network.loadSeconds);
    network.rewardedSeconds = NumberSetting(settings, "adRewardedSeconds", network.rewardedSeconds);
    network.interstitialSeconds = NumberSetting(settings, "adInterstitialSeconds", network.interstitialSeconds);
    network.splashSeconds = NumberSetting(settings, "adSplashSeconds", network.splashSeconds);
    // Draws one value from the engine's generator, so moving this line changes what later users of
    // that generator get.
    network.seed = engine.Rng().Next();
    // The ad server is the game's server host unless a setting names another.
    network.http = http.get();
    network.serverUrl = settings.Get("adServerUrl");
    network.creativeDir = engine.GetPaths().DataDir() / "AdCreatives";
    // Settings are looked up per ad unit: a unit named u1 reads the key adScript.u1, at the time
    // the network asks.
    network.scriptSetting = [&settings](const std::string& unitId) { return settings.Get("adScript." + unitId); };
    mediation = std::make_unique<MediationSdk>(engine.Clock(), std::move(network));
    adPanels = std::make_unique<AdPanels>(*layers.ads, templates, *mediation);
    // The network moves on first, so the panels show this frame's ad state and not the previous
    // one.
    adStep = engine.Loop().AddStep(FrameOrder::kGame, [this] {
        mediation->Update();
        adPanels->Update();
    });
    // Again once the game's steps, routines and tweens have run: an ad they show or take
    // away (a window closing as the next level starts) is drawn so in this very frame.
    adPanelsStep = engine.Loop().AddStep(FrameOrder::kMirror, [this] { adPanels->Update(); });

    adRegistry = std::make_unique<AdAdapterRegistry>();
    const Vec2 screen {kCanvasWidth, kCanvasHeight}; // the ads layer covers the canvas, one unit a pixel
    // Registered as a factory because this step runs before BuildConfig. config is still null
    // here, so reading the channel now would give "default"; the factory reads it when the adapter
    // is created.
    adRegistry->Register("UparpuAdAdapter", [this, &settings, screen] {
        return std::make_unique<UparpuAdAdapter>(UparpuAdAdapter::Services {*mediation, engine.Dispatcher(), *tracking,
            engine.Analytics(), engine.Clock(), engine.Wall(), [screen] { return screen; },
            config ? config->GetAppConfig().channelID : std::string("default"),
            NumberSetting(settings, "adRevenueFactor", 7.0),
            static_cast<int>(NumberSetting(settings, "adAlwaysRewardedNetwork", 15))});
    });
    adRegistry->Register("DebugAdAdapter", [this] {
        // The tracker is looked up by type for each event, and the event is dropped if none is
        // registered.
        return std::make_unique<DebugAdAdapter>([this](std::string_view eventName) {
            if (auto* own = tracking->GetTracker<ZelvoDataTracker>())
                own->trackBase(eventName, nullptr);
        });
    });
    adManager = std::make_unique<AdManager>(AdManager::Services {engine.Store(), engine.Routines(), engine.Dispatcher(),
        *tracking, *adRegistry, [] { return Vec2 {kCanvasWidth, kCanvasHeight}; },
        [] { return GameConfigHelper::GetRemoteConfig<IGameConfig>(); },
        [this](std::function<void(bool)> listener) { return engine.OnFocusChanged(std::move(listener)); }});
    // The early launch splash goes straight to the network, before any adapter has started.
    adManager->SetPreSplashAction(
        [this](std::string_view splashID) { UparpuAdAdapter::showSplash(*mediation, std::string(splashID)); });
    banner.HideBanner = [this] { adManager->hideBanner(); };
    banner.ShowBanner = [this] { adManager->showBannerAd(); };
}

ZelvoDataTracker::UserInfo Game::ReadUserInfo(const ::Settings& settings)
{
    PlatformBridge& bridge = engine.Bridge();
    const std::string identifier = settings.Get("appIdentifier");
    const std::string idfa = DeviceUtils::getDeviceIdfa(bridge);
    const std::string channel = config ? config->GetAppConfig().channelID : std::string("default");
    std::string androidId = GamePlugin::GetAndroidID(bridge);
    const std::string imei = GamePlugin::GetIMEI(bridge);
    const std::string oaid = GamePlugin::GetOAID(bridge);
    const std::string now = std::to_string(GameUtils::CurrentTimeMillis(engine.Wall()));
    std::string internet = "ReachableViaLocalAreaNetwork";
    if (engine.Network().Get() == NetworkReachability::NotReachable)
        internet = "NotReachable";
    else if (engine.Network().Get() == NetworkReachability::ViaCarrierDataNetwork)
        internet = "ReachableViaCarrierDataNetwork";
    // No machine identifier leaves a desktop: its device fields are empty. The installation id
    // (random, the one the game servers already know) stands in for them, so the statistics
    // tell one installation from another.
    std::string udid;
    if (androidId.empty() && imei.empty() && oaid.empty()) {
        udid = GameUtils::GetUDID(engine.Store(), engine.Wall(), engine.Rng());
        androidId = udid;
    }
    // The A/B bucket the config loader keeps, so figures can be set side by side per bucket.
    const std::string bucket = GameUtils::GetUserLabel(engine.Store());
    ZelvoDataTracker::UserInfo info;
    info.allUserInfo = {{"device", settings.Get("devicePlatform", "desktop")},
        {"deviceModel", settings.Get("deviceModel", "desktop")}, {"operatingSystem", settings.Get("operatingSystem", "linux")},
        {"version", settings.Get("appVersion")}, {"idfa", idfa}, {"internet", internet}, {"currentTimeMillis", now},
        {"identifier", identifier}, {"udid", udid}, {"channelID", channel}, {"AndroidID", androidId}, {"IMEI", imei},
        {"OAID", oaid}, {"userLabel", bucket}};
    // The shorter set has no udid entry. On a desktop the installation id still reaches it through
    // AndroidID, which was given the same value above.
    info.userInfo = {{"identifier", identifier}, {"idfa", idfa}, {"channelID", channel}, {"AndroidID", androidId},
        {"IMEI", imei}, {"OAID", oaid}, {"userLabel", bucket}};
    return info;
}

void Game::BuildConfig()
{
    // These callbacks are how the config manager reaches the rest of the game. loading does not
    // exist yet, so they test it on each call.
    GameConfigManager::Seams seams;
    seams.showLoadType = [this](LoadingType type) {
        if (loading)
            loading->ShowLoadType(type);
    };
    // With a loading screen the call goes to it. Without one, the end of the config load is marked
    // here, or code waiting for isConfigLoad would see no change.
    seams.hideLoadType = [this](LoadingType type) {
        if (loading)
            loading->HideLoadType(type);
        else if (type == LoadingType::ConfigLoad)
            Constants().isConfigLoad = true;
    };
    // Only stores the values; the NoMuteAD hook and the focus handler read them when they need
    // them.
    seams.setSwitches = [this](bool noMuteAD, bool onApplicationFocusMute) {
        switches.NoMuteAD = noMuteAD;
        switches.OnApplicationFocusMute = onApplicationFocusMute;
    };
    // Initialised before it is registered, so the tracking manager does not receive a tracker that
    // is not ready for events.
    seams.createThinkingDataTracker = [this](const AppConfig& appConfig) {
        auto tracker = std::make_unique<ThinkingDataTracker>(ThinkingDataTracker::Services {engine.Analytics(), appConfig,
            engine.Bridge(), engine.Store(), engine.Wall(), engine.GetSettings().Get("appIdentifier")});
        tracker->init("");
        tracking->RegisterTracker(std::move(tracker));
    };
    seams.initTracking = [this](const AppConfig& appConfig) { tracking->Init(appConfig); };
    seams.initAd = [this](const std::vector<AdConfig>& adConfigs, const IGameConfig& gameConfig) {
        adManager->InitAd(adConfigs, gameConfig);
    };
    config = GameConfigManager::ForEngine(engine, *http, Constants(), *main, std::move(seams));
    // Nothing starts here: main keeps these steps and runs them itself. The ad bubbles are built
    // after this function, which is why that step tests for them when it runs.
    Main::StartSteps steps;
    steps.adPreProcess = [this] { adManager->PreProcess(); };
    steps.configInit = [this] { config->Init(); };
    steps.adBubbleInit = [this] {
        if (adBubbles)
            adBubbles->Init();
    };
    main->SetStartSteps(std::move(steps));
}

void Game::BuildGameServer()
{
    KeyValueStore& store = engine.Store();
    auto& settings = engine.GetSettings();
    // The callbacks give the identity on demand. The captured names are references to engine
    // objects, so the callbacks depend on the engine's lifetime and not on this function's.
    GameNetWorkManager::Identity identity {
        [&settings] { return settings.Get("appIdentifier"); },
        [this, &store] { return GameUtils::GetUDID(store, engine.Wall(), engine.Rng()); },
    };
    gameServer = std::make_unique<GameNetWorkManager>(
        GameNetWorkManager::Services {*http, engine.Loop(), engine.Rng()}, std::move(identity));
    // The built-in address holds until a config record names the server groups.
    gameServer->SetUrl(settings.Get("defaultGameServerUrl"));
    main->ConnectGameServer(*gameServer, [this, &store, &settings] {
        return CGData_Song_Get_User::FromDevice(store, engine.Wall(), engine.Rng(), engine.Bridge(), settings);
    });

    songCache = std::make_unique<SongDataManager>(SongDataManager::Services {*http, engine.Decoder(), Constants(), *main,
        engine.GetPaths().DataDir(), engine.GetPaths().AssetsDir(),
        SongDataManager::MaxSongBytes(settings.Get(SongDataManager::kMaxSongSetting))});
    // Holds the cache and the server by reference, so both are created first.
    songPool = std::make_unique<SongPoolManager>(SongPoolManager::Services {
        *gameServer, *songCache, Constants(), *main, engine.Routines(), engine.Loop()});
    // The login reply starts the cache's clean-up, then the pool.
    main->AddAfterLogin([this] { OnServerReached(); });
    // The order of these registrations counts: OnServerReached has set Release again before the
    // pool's Init starts fetching levels.
    main->AddAfterLogin([this] { songCache->Init(); });
    main->AddAfterLogin([this] { songPool->Init(); });
}

void Game::ConnectSongPool()
{
    // Runs after the scene flow because it takes the loading screen as a pointer, null if that
    // could not be built. Created any earlier it would be given null every time.
    serverWatch = std::make_unique<GameServerWatch>(
        GameServerWatch::Services {*gameServer, Constants(), *main, loading.get()});
    if (scenes) {
        serverUnreachableScreen = serverWatch->OnUnreachable(
            [this](std::string_view, int) { scenes->NotifyScreenShown(ScenesManager::kServerUnreachableScreen); });
    }
    if (loading) {
        // The loading screen offers two ways out of a missing server: another login attempt, or
        // PlayOffline, which lasts until a login reply reaches OnServerReached.
        retryLogin = loading->OnRetry([this] { main->RetryLoginNow(); });
        playOffline = loading->OnPlayOffline([this] { PlayOffline(); });
    }
    if (songManager)
        songManager->SetPool(songPool.get());
    songCache->SetLoadingScreen(loading.get());
    // A level's song and its data arrive separately. This handler and the next both lead to
    // Preloading with the level's passID, so either arrival can move the level on.
    songPool->SetSongLoaded([this](int passID) {
        if (songManager)
            songManager->Preloading(passID);
    });
    songPool->SetLevelDataArrived([this](int passID) {
        if (songManager)
            songManager->Preloading(passID);
    });
    songPool->SetCatalogueEnded([this] { OnServerLevelsEnded(); });
    songPool->SetSongLevelHolds([this](int passID) {
        // Tells the pool whether the level data in use belongs to passID: with data for 12 held,
        // 12 gives true and 13 false. Without a song manager or data the answer is false.
        return songManager && songManager->PoolLevelData() && songManager->PoolLevelData()->passID == passID;
    });
    if (scenes)
        scenes->GetSeams().songChangeType = [this](int songType) { songPool->Song_Change_Type(songType); };
    // Gives the config the server connection, so a record that names server groups can replace the
    // built-in address set in BuildGameServer.
    if (config) {
        GameConfigManager::Seams server;
        server.gameServer = gameServer.get();
        config->Connect(std::move(server));
    }
}

void Game::BuildSideFeatures()
{
    SideFeatures::Seams seams;
    // Goes through levelAds, filled by BuildAdPolicy, so side features and level windows share one
    // set of ad functions.
    seams.showRewardedVideo = [this](std::string_view placement, std::function<void()> onReward) {
        return levelAds.ShowRewardedVideo(placement, std::move(onReward));
    };
    seams.hideBanner = [this] { levelAds.HideBanner(); };
    seams.showBanner = [this] { levelAds.ShowBanner(); };
    seams.hideNative = [this] { levelAds.HideNative(); };
    seams.showLastNative = [this] { levelAds.ShowLastNative(); };
    // A spin's reply carries the whole balance, wheel prizes included.
    seams.setPlayerMoney = [this](std::int64_t fen) { redPackets->SetPlayerMoney(fen); };
    seams.songChangeType = [this](int songType) { songPool->Song_Change_Type(songType); };
    side = std::make_unique<SideFeatures>(SideFeatures::Services {*gameServer, Constants(), *main, *coins, engine.Store(),
                                              engine.Wall(), templates, engine.Loop(), engine.Routines(), engine.Tweens(),
                                              *windows, tips.get()},
        std::move(seams));
    // Registered after the pool's steps, so the side features follow the song cache and pool at
    // each login.
    main->AddAfterLogin([this] { side->AfterLogin(); });
    GameConfigManager::Seams names;
    // The names may be asked for before Homes() exists, and the request is then ignored.
    names.showSongTypeNames = [this] {
        if (side->Homes())
            side->Homes()->ShowNames();
    };
    config->Connect(std::move(names));
    songPool->SetCategoryChanged([this] { side->CategoryChangedLocally(); });
    if (scenes) {
        // Runs each time the main scene is shown and looks the panel up again, since a rebuilt
        // scene has new nodes. Other screens are ignored, and a missing panel attaches nothing.
        homePanelShown = scenes->OnScreenShown([this](std::string_view screen) {
            if (screen != ScenesManager::kMainScene)
                return;
            if (Node* panel = layers.panel->Find("MainScene/HomePanel"))
                side->AttachHomePanel(*panel);
        });
    }
}
