// A frame of the level panel with a rewarded video's panel over it against the same frame
// without it, drawn with the software renderer at the phone size, alternately in one run: the
// cost of drawing an ad over the game, as a ratio.

#include "engine/backend/headless/headless_host.h"
#include "engine/backend/headless/screen_capture.h"
#include "engine/backend/render/offscreen_target.h"
#include "engine/core/settings.h"
#include "engine/platform/mediation_sdk.h"
#include "game/ads/ad_manager.h"
#include "game/root/game.h"
#include "game/shell/home_scene.h"
#include "game/shell/load_manager.h"
#include "game/shell/scenes_manager.h"
#include "server/reference_server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

void Require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(what);
}

/// A game of the built-in levels with the shipped settings, its ads served by the reference
/// server on a free loopback port, on the level panel with a rewarded video showing.
class AdOverLevel {
public:
    AdOverLevel()
    {
        ServerOptions serverOptions;
        serverOptions.port = 0;
        serverOptions.config = SQ_SERVER_CONFIG;
        auto madeServer = ReferenceServer::Create(serverOptions);
        Require(madeServer.Ok(), "no reference server");
        server = std::move(madeServer.Value());
        Require(AddStandardModules(*server).Ok() && server->Start().Ok(), "the reference server did not start");
        Result<Settings> settings
            = Settings::Load(std::filesystem::path(SQ_ASSETS_DIR) / "Configs" / "Settings.json");
        Require(settings.Ok(), "no Settings.json");
        settings->Set("Release", "false");
        settings->Set("serverHost", server->Origin());
        HeadlessHost::Options options;
        options.paths = Paths(std::filesystem::temp_directory_path(), SQ_ASSETS_DIR);
        options.inMemoryStore = true;
        options.settings = std::move(settings.Value());
        auto made = HeadlessHost::Create(std::move(options));
        Require(made.Ok(), "no headless host");
        host = std::move(made.Value());
        game = std::make_unique<Game>(host->GetEngine());
        game->Start();
        host->Frame();
        for (std::string_view node : {HomeScene::kPrivacyPolicy, HomeScene::kPlay})
            Require(host->Tap("Panels/Home/" + std::string(node)).Ok(), "the launch scene did not take the taps");
        const MediationSdk& network = game->Mediation();
        host->RunUntil([this] { return game->Scenes().ActiveScene() == ScenesManager::kMainScene; }, 20);
        const LoadManager* loading = game->Loading();
        host->RunUntil([&] { return (!loading || !loading->Visible()) && !network.Showing(); }, 20);
        Require(!network.Showing(), "the launch splash did not go");
        Require(host->Tap("Panels/MainScene/HomePanel/startFillGame").Ok(), "the start button did not take the tap");
        AdManager& ads = game->AdFacade();
        host->RunUntil([&ads] { return ads.isRewardReady(); }, 20);
        Require(ads.isRewardReady(), "no rewarded video became ready");
        ads.ShowRewardBasedVideoWithKey(nullptr, "Bench");
        host->Advance(1);
        Require(host->GetEngine().GetScene().Find("Ads/AdPanel") != nullptr, "the ad panel is not drawn");
    }

    [[nodiscard]] Scene& GetScene() { return host->GetEngine().GetScene(); }
    [[nodiscard]] Node& AdsLayer() { return game->AdsLayer(); }

private:
    std::unique_ptr<ReferenceServer> server; // before the game, which it serves
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<Game> game;
};

void BM_AdPanelFrameOverLevelPanel(benchmark::State& state)
{
    AdOverLevel run;
    auto made = ScreenCapture::Create(540, 960);
    Require(made.Ok(), "no screen capture");
    ScreenCapture& capture = *made.Value();
    Node& ads = run.AdsLayer();
    const auto draw = [&](bool adShown) {
        ads.SetActive(adShown);
        const Clock::time_point start = Clock::now();
        capture.Draw(run.GetScene());
        benchmark::DoNotOptimize(capture.Target().Pixels());
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    draw(false); // both warm before the first measured frame
    draw(true);
    double levelMs = 0;
    double adMs = 0;
    for (auto _ : state) {
        levelMs += draw(false);
        adMs += draw(true);
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["level_ms"] = levelMs / frames;
    state.counters["ad_ms"] = adMs / frames;
    state.counters["ad_over_level"] = levelMs > 0 ? adMs / levelMs : 0;
}
BENCHMARK(BM_AdPanelFrameOverLevelPanel)->Unit(benchmark::kMillisecond);

} // namespace
