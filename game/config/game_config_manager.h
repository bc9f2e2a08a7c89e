#pragma once

#include "game/config/app_config.h"
#include "game/config/config_manager.h"
#include "game/config/idiom_config.h"
#include "game/shell/loading_type.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Engine;
class GameServerClient;
class HttpClient;
class Main;
struct GameplayConstants;

/// Starts loading the game config at launch and applies each loaded record: the ads are
/// started with its ad entries, its tunables and switches are copied into the global tunables,
/// one of its game-server URLs is made the game server's base URL, and the entry component is
/// asked to log in. Parts of a record that cannot be applied (no server URL, no ad entry) are
/// skipped with a warning, so whatever the document holds the loading screen comes down.
class GameConfigManager {
public:
    struct Services {
        ConfigLoaderServices loader;
        GameplayConstants& constants;
        Main& main;
        std::filesystem::path appConfigFile;
        std::string systemLanguage; // decides the app config's language block
        /// Where levels come from whatever the records say (the "Release" setting); empty:
        /// as the record in force says.
        std::optional<bool> releaseOverride;
    };
    /// Calls into the subsystems around the config; each is made when its subsystem is
    /// connected, and an empty one is skipped.
    struct Seams {
        std::function<void(LoadingType)> showLoadType;
        std::function<void(LoadingType)> hideLoadType;
        /// Starts the ads with the record's ad entries, once per run.
        std::function<void(const std::vector<AdConfig>&, const IGameConfig&)> initAd;
        /// The level-end ad policy recomputes its interval from the tunables in force.
        std::function<void()> updateCpLevelInterval;
        /// The event-analytics tracker, made only when the app config has its key.
        std::function<void(const AppConfig&)> createThinkingDataTracker;
        std::function<void(const AppConfig&)> initTracking;
        /// The sound switches of the record that the shell reads.
        std::function<void(bool noMuteAD, bool onApplicationFocusMute)> setSwitches;
        /// The record renamed the categories: what shows them writes them again.
        std::function<void()> showSongTypeNames;
        GameServerClient* gameServer = nullptr;
    };

    GameConfigManager(Services services, Seams seams);
    /// On the engine's services and settings ("appVersion", "configTimeoutSeconds",
    /// "systemLanguage", "Release"), with the app config and the shipped copy from the assets.
    static std::unique_ptr<GameConfigManager> ForEngine(
        Engine& engine, HttpClient& http, GameplayConstants& constants, Main& main, Seams seams);
    ~GameConfigManager();
    GameConfigManager(const GameConfigManager&) = delete;
    GameConfigManager& operator=(const GameConfigManager&) = delete;

    /// Connects a subsystem that came later than the manager (set only what it provides).
    void Connect(Seams more);

    /// The config step of the start order: loading screen up, trackers, then loading.
    void Init();
    void OnConfigLoaded(const IdiomConfig& config);
    void OnThirdCofigLoad(const IdiomConfig& config);
    /// Applies a record.
    void LoadHandler(const IdiomConfig& config);
    /// The record's tunables and switches into the global tunables (part of LoadHandler).
    static void ApplyTunables(const IdiomConfig& config, GameplayConstants& constants);
    /// Nothing to do: the loading screen stays up while the loader retries.
    void OnConfigLoadedFaild();

    [[nodiscard]] ConfigManager<IdiomConfig>& Loader() { return loader; }
    [[nodiscard]] const Seams& GetSeams() const { return seams; }
    [[nodiscard]] const AppConfig& GetAppConfig() const { return appConfig; }
    /// The game-server base URL the last applied record chose; empty while none did.
    [[nodiscard]] const std::string& GameServerUrl() const { return gameServerUrl; }

private:
    void ChooseGameServer(const IdiomConfig& config);

    Services services;
    Seams seams;
    AppConfig appConfig;
    std::string gameServerUrl;
    ConfigManager<IdiomConfig> loader; // last: its routines call back into this manager
};
