// The cost of one analytics event on the main thread with every tracker on: the fan-out's log
// line and label read, the own tracker's document, the event-analytics tracker's mapping and
// the SDK calls, and queueing the post (the HTTP exchange itself runs on the client's workers,
// against a reference server on loopback).

#include "engine/core/clock.h"
#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/platform/platform_bridge.h"
#include "engine/storage/key_value_store.h"
#include "game/config/app_config.h"
#include "game/config/game_config_helper.h"
#include "game/config/i_game_config.h"
#include "game/tracking/data_tracking_manager.h"
#include "game/tracking/http_report.h"
#include "game/tracking/thinking_data_tracker.h"
#include "game/tracking/zelvo_data_tracker.h"
#include "server/reference_server.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

/// SDKs that only count their calls, so the figure is the game's side of the call.
class CountingSdk final : public AnalyticsSdk {
public:
    void Call(AnalyticsSdkKind, std::string_view, std::vector<std::string>) override { ++calls; }
    std::atomic<long> calls {0};
};

struct AllOn final : IGameConfig {
    [[nodiscard]] std::string getUserLabel() const override { return "A"; }
    [[nodiscard]] int getLabelRatio() const override { return 100; }
    [[nodiscard]] int getAdLoadInterval() const override { return 30; }
    [[nodiscard]] bool shouldPreloadAdBeforeShow() const override { return false; }
    [[nodiscard]] bool shouldPreloadAdAfterClose() const override { return false; }
    [[nodiscard]] bool shouldPreLoadBeforeCheck() const override { return false; }
    [[nodiscard]] bool shouldOpenErrorReport() const override { return true; }
    [[nodiscard]] bool shouldOpenDataTracker() const override { return true; }
    [[nodiscard]] bool shouldOpenDataTrackerBase() const override { return true; }
    [[nodiscard]] bool shouldOpenThinkingDataTracker() const override { return true; }
    [[nodiscard]] bool shouldOpenADManualLoad() const override { return false; }
    [[nodiscard]] bool getShowAtadInfoParameters() const override { return true; }
    [[nodiscard]] std::vector<std::string> getAtadInfoParameters() const override { return {"ecpm_level"}; }
};

/// range(0): the cap on posts in flight; with the game's cap most posts of a tight loop are
/// dropped, with a huge one every post is queued to the HTTP client.
void TrackEventWithEveryTrackerOn(benchmark::State& state)
{
    Log::SetConsoleLevel(LogLevel::Warning); // the lines are still formatted and sent to listeners
    ServerOptions options;
    options.port = 0;
    auto server = ReferenceServer::Create(options);
    if (!server || !AddStandardModules(**server) || !(*server)->Start()) {
        state.SkipWithError("no reference server");
        return;
    }
    MainThreadDispatcher dispatcher;
    HttpClient http(dispatcher, {});
    ManualWallClock clock;
    auto store = KeyValueStore::InMemory();
    DesktopPlatformBridge bridge;
    CountingSdk sdk;
    AppConfig appConfig;
    appConfig.trackingIOKey = "io";
    appConfig.trackingIOEvent = {"Level", "event_1"};
    appConfig.thinkingdataKey = "td";
    appConfig.thinkingdatEvent = {"Level", "level_pass"};
    appConfig.appFlyersKey = "af";
    appConfig.init(*store);
    auto published = std::make_shared<AllOn>();
    GameConfigHelper::SetGameConfig(published, &state);

    HttpReport report(http, (*server)->Origin() + "/event", static_cast<int>(state.range(0)));
    DataTrackingManager manager({sdk, *store, "zh-Hans", [] { return std::pair {1080, 1920}; }});
    manager.RegisterTracker(std::make_unique<ZelvoDataTracker>(ZelvoDataTracker::Services {
        report, clock, [] {
            return ZelvoDataTracker::UserInfo {{{"device", "desktop"}}, {{"identifier", "com.songquiz.game"}}};
        }}));
    manager.RegisterTracker(std::make_unique<ThinkingDataTracker>(
        ThinkingDataTracker::Services {sdk, appConfig, bridge, *store, clock, "com.songquiz.game"}));
    manager.Init(appConfig);

    int level = 1;
    for (auto _ : state) {
        manager.trackEvent("Level", {{"levelId", std::to_string(level++)}});
        dispatcher.Drain(); // completions of earlier posts, as the frame loop runs them
    }
    state.counters["posts_dropped"] = static_cast<double>(report.Dropped());
    GameConfigHelper::Withdraw(&state);
}
BENCHMARK(TrackEventWithEveryTrackerOn)
    ->Arg(HttpReport::kDefaultMaxInFlight)
    ->Arg(1 << 30)
    ->Unit(benchmark::kMicrosecond);

} // namespace
