#include "tests/support/game/test_game.h"

#include "engine/platform/mediation_sdk.h"
#include "game/shell/background_music.h"
#include "game/shell/home_scene.h"
#include "game/shell/load_manager.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/sound_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

Settings TestGame::ShippedSettings(std::string_view serverHost)
{
    Result<Settings> settings = Settings::Load(BuildDir() / "assets" / "Configs" / "Settings.json");
    if (!settings) {
        ADD_FAILURE() << "the shipped settings: " << settings.GetError().message;
        return {};
    }
    settings->Set("serverHost", std::string(serverHost));
    return std::move(*settings);
}

TestGame::TestGame()
    : TestGame(Options {})
{
}

TestGame::TestGame(Options options)
{
    if (options.dataDir.empty()) {
        ownDir = std::make_unique<TempDir>();
        dataDir = ownDir->Path();
    } else {
        dataDir = options.dataDir;
    }
    HeadlessHost::Options hostOptions;
    hostOptions.paths = Paths(dataDir, options.assetsDir.empty() ? BuildDir() / "assets" : options.assetsDir);
    hostOptions.seed = options.seed;
    hostOptions.start = options.start;
    hostOptions.localOffset = options.localOffset;
    if (options.adServer) {
        std::vector<std::string> placements;
        for (const char* key : {"rewardPlacementId", "interstitialPlacementId", "bannerPlacementId", "nativePlacementId",
                 "splashPlacementId"}) {
            if (const std::string placement = options.settings.Get(key); !placement.empty())
                placements.push_back(placement);
        }
        adServer = std::make_unique<LoopbackAdServer>(placements);
        options.settings.Set("adServerUrl", adServer->Url());
    }
    if (options.builtInLevels && !options.settings.Has("Release"))
        options.settings.Set("Release", "false");
    hostOptions.settings = std::move(options.settings);
    if (options.recordBridge) {
        auto bridge = std::make_unique<RecordingPlatformBridge>();
        recordedBridge = bridge.get();
        hostOptions.bridge = std::move(bridge);
    }
    if (options.recordAnalytics) {
        auto analytics = std::make_unique<RecordingAnalyticsSdk>();
        recordedAnalytics = analytics.get();
        hostOptions.analytics = std::move(analytics);
    }
    Result<std::unique_ptr<HeadlessHost>> made = HeadlessHost::Create(std::move(hostOptions));
    if (!made)
        throw std::runtime_error(made.GetError().message);
    host = std::move(made.Value());
    game = std::make_unique<Game>(host->GetEngine());
    if (options.runStart) {
        game->Start();
        host->Frame();
        if (options.enterMainScene)
            EnterMainScene();
        // What the start asked of the ad server (the launch splash) is in, as on a device
        // whose network answers at once.
        if (adServer && !AwaitAds())
            ADD_FAILURE() << "the ad server did not answer";
    }
}

void TestGame::EnterMainScene()
{
    const std::string home = "Panels/" + std::string(ScenesManager::kHomeScene) + "/";
    ScenesManager& scenes = game->Scenes();
    HomeScene* launch = scenes.Home();
    if (!launch)
        throw std::runtime_error("EnterMainScene: the launch scene is not up");
    if (!launch->PrivacyAccepted()) {
        if (Result<void> tapped = Tap(home + std::string(HomeScene::kPrivacyPolicy)); !tapped)
            throw std::runtime_error(tapped.GetError().message);
    }
    if (Result<void> tapped = Tap(home + std::string(HomeScene::kPlay)); !tapped)
        throw std::runtime_error(tapped.GetError().message);
    // The bar fills in at most a second of game time once the load is ready.
    for (int frame = 0; frame < 10 * 60 && scenes.ActiveScene() != ScenesManager::kMainScene; ++frame)
        host->Frame();
    if (scenes.ActiveScene() != ScenesManager::kMainScene)
        throw std::runtime_error("EnterMainScene: the main scene did not become active");
    // The main scene's start runs the config step; tests go on once a config is applied, so
    // what they set afterwards is not overwritten by it.
    if (!host->RunUntil([this] { return game->Constants().isConfigLoad; }, kRealWaitSeconds))
        throw std::runtime_error("EnterMainScene: no config was applied");
    // The loading screen covers the home panel until the config is applied, as a player sees
    // it; with server levels it then stays for the first song, which is left to the caller.
    // Real time passes between the frames, so a config on a server on loopback can arrive.
    const LoadManager* loading = game->Loading();
    const GameplayConstants& constants = game->Constants();
    host->RunUntil([&] { return !loading || !loading->Visible() || constants.isConfigLoad; }, kRealWaitSeconds);
}

TestGame::~TestGame()
{
    game.reset();
    host.reset();
}

bool TestGame::AwaitWork(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return PollUntil(condition, [this] { host->Frame(0); }, limit);
}

bool TestGame::WaitForAudioLoads(std::chrono::milliseconds limit)
{
    return AwaitWork([this] { return game->Music().PendingLoads() == 0 && game->Sounds().PendingLoads() == 0; }, limit);
}

bool TestGame::AwaitAds(std::chrono::milliseconds limit)
{
    return AwaitWork([this] { return game->Mediation().RequestsInFlight() == 0; }, limit);
}

void TestGame::Advance(double seconds)
{
    const auto frames = static_cast<long>(std::lround(seconds / HeadlessHost::kFrameSeconds));
    for (long i = 0; i < frames; ++i) {
        if (game && game->Mediation().RequestsInFlight() > 0 && !AwaitAds())
            ADD_FAILURE() << "the ad server did not answer";
        host->Frame();
    }
}
