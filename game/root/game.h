#pragma once

#include "engine/core/frame_loop.h"
#include "engine/core/listener_list.h"
#include "engine/scene/template_loader.h"
#include "game/shell/gameplay_constants.h"
#include "game/tracking/zelvo_data_tracker.h"
#include "game/shell/load_window.h"
#include "game/features/level_ads.h"
#include "game/ads/ad_bubble_window.h"

#include <memory>
#include <string_view>
#include <vector>

class ADBubbleManager;
class PuzzleADManager;
class AdAdapterRegistry;
class AdManager;
class AdPanels;
class MediationSdk;
class BackgroundMusic;
class BuyCoinsBar;
class BuyLivesBar;
class CoinsSystem;
class DataTrackingManager;
class ErrorReport;
class HttpReport;
class Engine;
class GameNetWorkManager;
class GameServerWatch;
class SongDataManager;
class SongPoolManager;
class GameConfigManager;
class HttpClient;
class Lang;
class LanguageLocalizationManager;
class LivesSystem;
class LoadManager;
class Main;
class Node;
class RedEnvelopeManager;
class RedManager;
class PaoMaDengManager;
class ScenesManager;
class SettingPopup;
class SideFeatures;
class Settings;
class SceneAmbience;
class SongLevel;
class SongManager;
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

    /// The game starts at its launch scene; the main scene, and with it the entry
    /// component's start order and the music, starts once the player has passed it.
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
    /// The top bar's counters; null when their template failed.
    [[nodiscard]] BuyCoinsBar* CoinsBar() const { return coinsBar.get(); }
    [[nodiscard]] BuyLivesBar* LivesBar() const { return livesBar.get(); }
    [[nodiscard]] BackgroundMusic& Music() { return *music; }
    [[nodiscard]] SoundManager& Sounds() { return *sounds; }
    [[nodiscard]] SettingPopup* Settings() { return settingPopup.get(); }
    // Texts by key: the localization table of the red-packet screens and the language files.
    [[nodiscard]] LanguageLocalizationManager& Localization() { return *localization; }
    [[nodiscard]] Lang& Languages() { return *lang; }
    /// The withdrawal ticker of the home panel; null when its template failed.
    [[nodiscard]] PaoMaDengManager* Marquee() const { return marquee.get(); }

    // Scene flow: the launch and main scenes, the loading screen, the login overlay's banner
    // switch (to the ad facade).
    [[nodiscard]] ScenesManager& Scenes() { return *scenes; }
    [[nodiscard]] LoadManager* Loading() { return loading.get(); }
    [[nodiscard]] BannerSwitch& Banner() { return banner; }

    // Remote configuration, and the HTTP client every server of the game is reached with.
    [[nodiscard]] HttpClient& Http() { return *http; }
    /// Requests, downloads and decodes started and not yet received: work going on in real
    /// time that a fast headless run waits for rather than letting game time pass meanwhile.
    [[nodiscard]] bool AwaitingRealTimeWork();
    [[nodiscard]] GameConfigManager& Config() { return *config; }

    // Analytics: the fan-out to the trackers and SDKs, the event endpoint's and the error
    // endpoint's reporters.
    [[nodiscard]] DataTrackingManager& Tracking() { return *tracking; }
    [[nodiscard]] HttpReport& EventReports() { return *eventReport; }
    [[nodiscard]] ErrorReport& ErrorReports() { return *errorReport; }

    // The ad facade the game shows every ad through, and the adapter classes an ad entry of
    // the config can name.
    [[nodiscard]] AdManager& AdFacade() { return *adManager; }
    [[nodiscard]] AdAdapterRegistry& AdAdapters() { return *adRegistry; }
    /// The simulated ad network the "uparpu" entries are served by; its ads are drawn on the
    /// ads layer.
    [[nodiscard]] MediationSdk& Mediation() { return *mediation; }

    // The game-server client (levels, categories, rank list, lucky wheel).
    [[nodiscard]] GameNetWorkManager& GameServer() { return *gameServer; }
    /// Whether the game server can be reached at start, as the player is told.
    [[nodiscard]] GameServerWatch& ServerWatch() { return *serverWatch; }
    /// Levels from the game server: the song download cache and the prefetch pool.
    [[nodiscard]] SongDataManager& SongCache() { return *songCache; }
    [[nodiscard]] SongPoolManager& SongPool() { return *songPool; }

    // The song level, and the ad calls of the level and its windows (empty until the ads
    // are wired in).
    [[nodiscard]] SongManager& Songs() { return *songManager; }
    /// The level the scene flow plays (the song manager unless a test put another in), or null.
    [[nodiscard]] SongLevel* Level() const;
    [[nodiscard]] LevelAds& Ads() { return levelAds; }
    /// The ad bubble of the level screen and the ad calls of its reward window.
    [[nodiscard]] ADBubbleManager& AdBubbles() { return *adBubbles; }
    [[nodiscard]] AdBubbleWindow::Ads& BubbleAds() { return bubbleAds; }
    /// The ad policy every full-screen ad of the game is asked for through.
    [[nodiscard]] PuzzleADManager& AdPolicy() { return *adPolicy; }
    /// The player's cash balance as the level-end ad rule reads it: the red-packet client's.
    /// Empty (read as 0) while none is connected.
    [[nodiscard]] std::function<std::int64_t()>& CashBalance() { return cashBalance; }
    /// The wheel, rank list, categories and online reward.
    [[nodiscard]] SideFeatures& Side() { return *side; }

    // Cash red packets: the client of the cash server and the starter that connects it.
    [[nodiscard]] RedEnvelopeManager& RedPackets() { return *redPackets; }
    [[nodiscard]] RedManager& RedStarter() { return *redManager; }

    /// Layers under the scene root, back to front: the scenes and their panels, the top bar
    /// with lives and coins, the loading screen, the pop-up windows, the toasts, the ads.
    [[nodiscard]] Node& PanelLayer() { return *layers.panel; }
    [[nodiscard]] Node& TopBarLayer() { return *layers.topBar; }
    [[nodiscard]] Node& LoadingLayer() { return *layers.loading; }
    [[nodiscard]] Node& WindowLayer() { return *layers.window; }
    [[nodiscard]] Node& TipsLayer() { return *layers.tips; }
    [[nodiscard]] Node& AdsLayer() { return *layers.ads; }

private:
    class Hooks;

    void BuildTopBar();
    void BuildSceneFlow();
    void AnimateScreen(std::string_view screen);
    void BuildGameServer();
    void ConnectSongPool();
    /// The game server has no level left to play: the built-in levels take over.
    void OnServerLevelsEnded();
    /// The player leaves the unreachable-server screen for the built-in levels.
    void PlayOffline();
    /// The login is answered: ads can be fetched, and offline play gives way to server levels.
    void OnServerReached();
    void BuildTracking();
    void BuildAds();
    [[nodiscard]] ZelvoDataTracker::UserInfo ReadUserInfo(const ::Settings& settings);
    void BuildConfig();
    void BuildSongLevel();
    void BuildRedPackets();
    void BuildMarquee();
    void BuildAdBubbles();
    void BuildAdPolicy();
    void BuildSideFeatures();

    /// The layers under the scene root, in drawing order; destroyed, and the scene's frame
    /// ended, once every component on them has gone.
    struct Layers {
        explicit Layers(Engine& engine);
        ~Layers();
        Layers(const Layers&) = delete;
        Layers& operator=(const Layers&) = delete;

        Engine& engine;
        Node* panel = nullptr;
        Node* topBar = nullptr;
        Node* loading = nullptr;
        Node* window = nullptr;
        Node* tips = nullptr;
        Node* ads = nullptr;
    };
    /// The gameplay hooks, installed in the constants while they live.
    struct InstalledHooks {
        explicit InstalledHooks(Game& game);
        ~InstalledHooks();
        InstalledHooks(const InstalledHooks&) = delete;
        InstalledHooks& operator=(const InstalledHooks&) = delete;

        GameplayConstants& constants;
        std::unique_ptr<Hooks> hooks;
    };

    // Members in the order they are made: each may use the ones above it, and the game goes
    // in reverse, each before what it uses.
    Engine& engine;
    GameplayConstants::Scope constantsScope;
    ConfigSwitches switches;
    TemplateLoader templates;
    Layers layers;
    InstalledHooks hooks; // before the components, which may call them
    std::unique_ptr<HttpClient> http; // before the components: its completions reach them
    // The reporters go before the components too: a component's error line may become a report.
    std::unique_ptr<HttpReport> eventReport;
    std::unique_ptr<ErrorReport> errorReport;
    std::unique_ptr<DataTrackingManager> tracking;
    StepHandle trackInitStep;
    std::unique_ptr<MediationSdk> mediation;
    std::unique_ptr<AdPanels> adPanels;
    StepHandle adStep;
    StepHandle adPanelsStep;
    std::unique_ptr<AdAdapterRegistry> adRegistry;
    std::unique_ptr<AdManager> adManager;
    std::unique_ptr<LivesSystem> lives;
    std::unique_ptr<CoinsSystem> coins;
    std::unique_ptr<UIManager> windows;
    std::unique_ptr<TipsManager> tips;
    std::unique_ptr<LanguageLocalizationManager> localization;
    std::unique_ptr<Lang> lang;
    std::unique_ptr<BackgroundMusic> music;
    std::unique_ptr<SoundManager> sounds;
    std::unique_ptr<Main> main;
    // The game-server client, the song cache and the prefetch pool.
    std::unique_ptr<GameNetWorkManager> gameServer;
    std::unique_ptr<SongDataManager> songCache;
    std::unique_ptr<SongPoolManager> songPool;
    std::unique_ptr<GameConfigManager> config;
    std::unique_ptr<SettingPopup> settingPopup;
    std::unique_ptr<BuyLivesBar> livesBar;
    std::unique_ptr<BuyCoinsBar> coinsBar;
    // Red packets, before the song level that asks them.
    std::unique_ptr<RedEnvelopeManager> redPackets;
    std::unique_ptr<RedManager> redManager;
    // The song level and its windows.
    LevelAds levelAds;
    std::unique_ptr<SongManager> songManager;
    // Scene flow.
    BannerSwitch banner;
    std::unique_ptr<LoadManager> loading;
    std::unique_ptr<ScenesManager> scenes;
    std::unique_ptr<PaoMaDengManager> marquee;
    AdBubbleWindow::Ads bubbleAds;
    std::unique_ptr<ADBubbleManager> adBubbles;
    std::function<std::int64_t()> cashBalance; // fen
    std::unique_ptr<PuzzleADManager> adPolicy;
    Subscription screenShown;
    std::vector<std::unique_ptr<SceneAmbience>> ambience; // the screens that move while idle
    std::unique_ptr<GameServerWatch> serverWatch;
    Subscription serverUnreachableScreen;
    Subscription retryLogin;
    Subscription playOffline;
    std::unique_ptr<SideFeatures> side;
    std::shared_ptr<std::function<void(int)>> openUpgrades; // the upgrade button's action
    Subscription homePanelShown;
    Subscription focus;
    Subscription pointerDown;
};
