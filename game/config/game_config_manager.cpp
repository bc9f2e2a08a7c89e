/*
 * Turns a loaded config record into running state. ForEngine gathers settings and paths, and Init
 * raises the loading screen, sets up tracking and hands callbacks to the loader. A loaded record
 * comes back through OnConfigLoaded or OnThirdCofigLoad; both pass it to LoadHandler, which writes
 * the shared GameplayConstants, picks a server URL and asks for login. Seams are optional, so a
 * subsystem not connected is skipped and the rest of the sequence still runs.
 */
#include "game/config/game_config_manager.h"

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "game/net/game_server_client.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"

#include <cstdlib>

namespace {

// Used when the setting is missing or not a positive number.
constexpr double kDefaultTimeoutSeconds = 10;

// Accepts the text only if strtod consumes all of it: "2.5" gives 2.5, while "5s" stops at the "s"
// and falls back to 10 with a warning. An empty setting falls back silently.
double TimeoutSetting(const Settings& settings)
{
    const std::string text = settings.Get("configTimeoutSeconds");
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // Written as !(seconds > 0) rather than seconds <= 0 so that NaN, which fails every
    // comparison, is refused too.
    if (text.empty() || end != text.c_str() + text.size() || !(seconds > 0)) {
        if (!text.empty())
            Log::Warning("config: configTimeoutSeconds \"{}\" is not a positive number; {} s apply", text,
                kDefaultTimeoutSeconds);
        return kDefaultTimeoutSeconds;
    }
    return seconds;
}

// The match is exact and case-sensitive, so "True" counts as unrecognised and gives nullopt, just
// as a missing setting does.
std::optional<bool> ReleaseSetting(const Settings& settings)
{
    if (!settings.Has("Release"))
        return std::nullopt;
    const std::string text = settings.Get("Release");
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    Log::Warning("config: the Release setting \"{}\" is neither true nor false; the records decide", text);
    return std::nullopt;
}

bool IsWebUrl(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

} // namespace

// The initializers read this->services because the parameter of the same name has already been
// moved from. They depend on services being declared before appConfig and loader.
GameConfigManager::GameConfigManager(Services services, Seams seams)
    : services(std::move(services))
    , seams(std::move(seams))
    , appConfig(AppConfig::Load(this->services.appConfigFile))
    , loader(this->services.loader)
{
}

// The Release setting is parsed once here; changing it later does not affect a manager already
// built.
std::unique_ptr<GameConfigManager> GameConfigManager::ForEngine(
    Engine& engine, HttpClient& http, GameplayConstants& constants, Main& main, Seams seams)
{
    const Settings& settings = engine.GetSettings();
    const std::filesystem::path configs = engine.GetPaths().AssetsDir() / "Configs";
    ConfigLoaderServices loader {engine.Routines(), http, engine.Store(), engine.Rng(), engine.Wall(), settings,
        configs / "GameConfig" / "GameConfig.json", settings.Get("appVersion"), TimeoutSetting(settings)};
    Services services {std::move(loader), constants, main, configs / "AppConfig.json", settings.Get("systemLanguage"),
        ReleaseSetting(settings)};
    return std::make_unique<GameConfigManager>(std::move(services), std::move(seams));
}

GameConfigManager::~GameConfigManager()
{
}

// An empty entry leaves the present one alone, so this can add or replace a seam but not clear it.
// Connecting makes no calls: a new seam first runs at the next step that uses it.
void GameConfigManager::Connect(Seams more)
{
    const auto take = [](auto& mine, auto& theirs) {
        if (theirs)
            mine = std::move(theirs);
    };
    take(seams.showLoadType, more.showLoadType);
    take(seams.hideLoadType, more.hideLoadType);
    take(seams.initAd, more.initAd);
    take(seams.updateCpLevelInterval, more.updateCpLevelInterval);
    take(seams.createThinkingDataTracker, more.createThinkingDataTracker);
    take(seams.initTracking, more.initTracking);
    take(seams.setSwitches, more.setSwitches);
    take(seams.showSongTypeNames, more.showSongTypeNames);
    // The pointer is not owned; the client must stay alive as long as records can still be
    // applied.
    if (more.gameServer)
        seams.gameServer = more.gameServer;
}

void GameConfigManager::Init()
{
    if (seams.showLoadType)
        seams.showLoadType(LoadingType::ConfigLoad);
    appConfig.init(services.loader.store);
    const LocalizedConfig& block = appConfig.GetLocalizedConfig(AppConfig::LangFor(services.systemLanguage));
    if (!appConfig.thinkingdataKey.empty() && seams.createThinkingDataTracker)
        seams.createThinkingDataTracker(appConfig);
    if (seams.initTracking)
        seams.initTracking(appConfig);
    if (block.configURL.empty())
        Log::Error("config: the app config has no remote config URL; only the shipped copy can load");
    // The callbacks capture this, which stays valid because the manager cannot be copied and the
    // loader is its own member.
    loader.Init(services.loader.settings.Expand(block.configURL),
        [this](const IdiomConfig& config) { OnConfigLoaded(config); }, [this] { OnConfigLoadedFaild(); }, nullptr,
        [this](const IdiomConfig& config) { OnThirdCofigLoad(config); });
}

void GameConfigManager::OnConfigLoaded(const IdiomConfig& config)
{
    // The ads start before LoadHandler runs, so initAd has to take its values from the record it
    // is given, not from the global tunables.
    if (config.adConfigs.empty())
        Log::Warning("config: the record \"{}\" has no ad entries; the ads are not started from it", config.userLabel);
    else if (seams.initAd)
        seams.initAd(config.adConfigs, config);
    LoadHandler(config);
    if (seams.hideLoadType)
        seams.hideLoadType(LoadingType::ConfigLoad);
    Log::Info("config: record \"{}\" applied; the config phase is over", config.userLabel);
}

// Applies the record as OnConfigLoaded does, but does not start the ads.
void GameConfigManager::OnThirdCofigLoad(const IdiomConfig& config)
{
    LoadHandler(config);
    if (seams.hideLoadType)
        seams.hideLoadType(LoadingType::ConfigLoad);
}

void GameConfigManager::OnConfigLoadedFaild()
{
    // A bad remote copy while the shipped one is in force leaves the game configured; the
    // loader has logged the failure itself.
    if (!loader.ConfigLoaded())
        Log::Info("config: no config yet; the loader retries");
}

void GameConfigManager::LoadHandler(const IdiomConfig& config)
{
    GameplayConstants& constants = services.constants;
    constants.Release = services.releaseOverride.value_or(config.Release);
    constants.MaxLives = config.MaxLives;
    // Before the threshold changes: the policy works from the one in force so far.
    if (seams.updateCpLevelInterval)
        seams.updateCpLevelInterval();
    ApplyTunables(config, constants);
    // At once, not at the carousel's next step: the home panel may show in this very frame.
    if (constants.SetSongTypeNames(config.songTypeNames) && seams.showSongTypeNames)
        seams.showSongTypeNames();
    // ApplyTunables has just written the record's own Release, so the override must be put back
    // after it. With the setting "0" and a record saying true, the result is false.
    if (services.releaseOverride)
        constants.Release = *services.releaseOverride;
    // Comes last so that it beats even the override: a setting of "1" still ends as false during
    // offline play.
    if (constants.serverLevelsEnded || constants.offlinePlay)
        constants.Release = false; // no server level for this player now
    if (seams.setSwitches)
        seams.setSwitches(config.NoMuteAD, config.OnApplicationFocusMute);
    // The server is chosen before the login request, so the client already has this record's URL
    // when login is asked for.
    ChooseGameServer(config);
    services.main.SendLoginHandler();
}

// Copies values as they stand: neither the Release override nor the limits in kRanges are applied
// here.
void GameConfigManager::ApplyTunables(const IdiomConfig& config, GameplayConstants& constants)
{
    constants.Release = config.Release;
    constants.MaxLives = config.MaxLives;
    constants.CommentPrompt = config.CommentPrompt;
    constants.isOpenWheel = config.isOpenWheel;
    constants.isOpenOther = config.isOpenOther;
    constants.LevelFill = config.LevelFill;
    // Taken from the red-packet sub-record, not from the record's own field of the same name.
    constants.isOpenRedEnvelope = config.redPacketConfig.isOpenRedEnvelope;
    constants.thresholdInterval = config.thresholdInterval;
    constants.probabilityInterval = config.probabilityInterval;
    constants.OpenPreloadADIngoreReady = config.OpenPreloadADIngoreReady;
    constants.backVolume = config.backVolume;
    constants.musicVolume = config.musicVolume;
}

void GameConfigManager::ChooseGameServer(const IdiomConfig& config)
{
    if (config.serverURL.empty() || config.serverURL.front().urls.empty()) {
        Log::Warning("config: the record \"{}\" names no game server; the server URL in force stays",
            config.userLabel);
        return;
    }
    // Filtering before the draw gives each usable URL the same chance and keeps refused ones from
    // being picked.
    std::vector<std::string> usable;
    for (const std::string& url : config.serverURL.front().urls) {
        if (IsWebUrl(url))
            usable.push_back(url);
        else
            Log::Warning("config: game-server URL \"{}\" is not http(s); skipped", url);
    }
    if (usable.empty()) {
        Log::Warning("config: the record \"{}\" has no usable game-server URL; the server URL in force stays",
            config.userLabel);
        return;
    }
    // The upper bound is exclusive: with three URLs listed and one refused, Range(0, 2) yields
    // index 0 or 1. Each applied record draws afresh, so the server can change during a run.
    const int pick = services.loader.random.Range(0, static_cast<int>(usable.size()));
    gameServerUrl = usable[static_cast<std::size_t>(pick)];
    if (seams.gameServer)
        seams.gameServer->SetUrl(gameServerUrl);
}
