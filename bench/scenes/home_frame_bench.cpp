// One frame of the home panel drawn with the software renderer at the phone size, on a renderer
// whose caches are empty (the first frame after start) and on one that has drawn it before.

#include "engine/backend/headless/headless_host.h"
#include "engine/backend/headless/screen_capture.h"
#include "engine/backend/render/font_library.h"
#include "engine/backend/render/offscreen_target.h"
#include "engine/backend/render/renderer.h"
#include "engine/core/settings.h"
#include "engine/platform/mediation_sdk.h"
#include "game/root/game.h"
#include "game/shell/home_scene.h"
#include "game/shell/load_manager.h"
#include "game/shell/scenes_manager.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>

namespace {

/// The settings the game starts with, from its own Settings.json, playing the built-in levels
/// (no game server here).
Settings GameSettings()
{
    Result<Settings> settings = Settings::Load(std::filesystem::path(SQ_ASSETS_DIR) / "Configs" / "Settings.json");
    if (!settings)
        throw std::runtime_error(settings.GetError().message);
    settings->Set("Release", "false");
    return std::move(settings.Value());
}

/// A game on the headless host that has passed the launch scene through its UI and shows the
/// home panel, with nothing over it.
class HomePanel {
public:
    HomePanel()
    {
        HeadlessHost::Options options;
        options.paths = Paths(std::filesystem::temp_directory_path(), SQ_ASSETS_DIR);
        options.inMemoryStore = true;
        options.settings = GameSettings();
        auto made = HeadlessHost::Create(std::move(options));
        if (!made)
            throw std::runtime_error(made.GetError().message);
        host = std::move(made.Value());
        game = std::make_unique<Game>(host->GetEngine());
        game->Start();
        host->Frame();
        for (std::string_view node : {HomeScene::kPrivacyPolicy, HomeScene::kPlay}) {
            if (Result<void> tapped = host->Tap("Panels/Home/" + std::string(node)); !tapped)
                throw std::runtime_error(tapped.GetError().message);
        }
        const auto active = [this] { return game->Scenes().ActiveScene() == ScenesManager::kMainScene; };
        for (int frame = 0; frame < 20 * 60 && !active(); ++frame)
            host->Frame();
        if (!active())
            throw std::runtime_error("the main scene did not come up");
        // Built-in levels: the loading screen goes with the config phase, no server needed.
        const LoadManager* loading = game->Loading();
        host->RunUntil([loading] { return !loading || !loading->Visible(); }, 5);
        if (loading && loading->Visible())
            throw std::runtime_error("the loading screen did not close");
        // The launch splash lies over the panel until its countdown has run.
        host->RunUntil([this] { return !game->Mediation().Showing(); }, 20);
    }
    ~HomePanel()
    {
        game.reset();
        host.reset();
    }

    [[nodiscard]] Scene& GetScene() { return host->GetEngine().GetScene(); }
    /// One frame of the game: its animations move on.
    void Step() { host->Frame(); }

    /// From the home panel into the first level, as a player taps it.
    void EnterLevel()
    {
        if (inLevel)
            return;
        if (Result<void> tapped = host->Tap("Panels/MainScene/HomePanel/startFillGame"); !tapped)
            throw std::runtime_error(tapped.GetError().message);
        for (int frame = 0; frame < 60; ++frame)
            host->Frame();
        inLevel = true;
    }

private:
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<Game> game;
    bool inLevel = false;
};

/// One game at a time: the launch-scene benchmark ends the home panel's game before it
/// starts its own.
std::unique_ptr<HomePanel>& PanelSlot()
{
    static std::unique_ptr<HomePanel> panel;
    return panel;
}

HomePanel& Panel()
{
    if (!PanelSlot())
        PanelSlot() = std::make_unique<HomePanel>();
    return *PanelSlot();
}

std::unique_ptr<ScreenCapture> MakeCapture()
{
    auto capture = ScreenCapture::Create(540, 960);
    if (!capture)
        throw std::runtime_error(capture.GetError().message);
    return std::move(capture.Value());
}

void BM_HomePanelFrameColdCache(benchmark::State& state)
{
    Scene& scene = Panel().GetScene();
    for (auto _ : state) {
        state.PauseTiming();
        auto capture = MakeCapture(); // fonts found, nothing rasterised yet
        state.ResumeTiming();
        capture->Draw(scene);
        state.PauseTiming();
        capture.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HomePanelFrameColdCache)->Unit(benchmark::kMillisecond);

/// Warm frames of a scene with shapes filled straight into the surface, each drawn whole.
void DrawFilled(benchmark::State& state, Scene& scene)
{
    auto capture = MakeCapture();
    capture->Draw(scene);
    for (auto _ : state) {
        capture->GetRenderer().ForgetDrawnFrame();
        capture->Draw(scene);
        benchmark::DoNotOptimize(capture->Target().Pixels()); // runs what SDL has queued
    }
}

enum class Redraw { Whole, WhereChanged };

/// Frames of the running game, one game frame apart (its step untimed), drawn whole or only
/// where they differ from the frame before; the list's building is part of the drawing.
void DrawMoving(benchmark::State& state, Redraw redraw)
{
    HomePanel& panel = Panel();
    Scene& scene = panel.GetScene();
    auto capture = MakeCapture();
    capture->Draw(scene);
    for (auto _ : state) {
        state.PauseTiming();
        panel.Step();
        if (redraw == Redraw::Whole)
            capture->GetRenderer().ForgetDrawnFrame();
        state.ResumeTiming();
        capture->Draw(scene);
        benchmark::DoNotOptimize(capture->Target().Pixels());
    }
    const Renderer::Stats stats = capture->GetRenderer().GetStats();
    state.counters["part"] = static_cast<double>(stats.partFrames);
    state.counters["whole"] = static_cast<double>(stats.wholeFrames);
}

/// The same warm frame with every shape drawn as SDL's software triangles instead of filled
/// straight into the surface: the figure the warm frame is compared with.
void DrawBySdl(benchmark::State& state, Scene& scene)
{
    auto target = OffscreenTarget::Create(540, 960);
    auto fonts = FontLibrary::Find();
    if (!target || !fonts)
        throw std::runtime_error("no offscreen target or fonts");
    Renderer renderer((*target)->GetRenderer(), 540, 960, fonts->get());
    renderer.Draw(scene.BuildDrawList());
    for (auto _ : state) {
        renderer.Draw(scene.BuildDrawList());
        SDL_RenderFlush((*target)->GetRenderer());
    }
}

// Each figure beside the one it is compared with, run after run.
void BM_HomePanelFrameWarmCache(benchmark::State& state) { DrawFilled(state, Panel().GetScene()); }
void BM_HomePanelFrameSdlTriangles(benchmark::State& state) { DrawBySdl(state, Panel().GetScene()); }
void BM_LevelPanelFrameWarmCache(benchmark::State& state)
{
    Panel().EnterLevel();
    DrawFilled(state, Panel().GetScene());
}
void BM_LevelPanelFrameSdlTriangles(benchmark::State& state)
{
    Panel().EnterLevel();
    DrawBySdl(state, Panel().GetScene());
}
// The running game's frames, the drawing of changes only beside the whole frames, run after run.
void BM_HomePanelMovingFrameWhole(benchmark::State& state) { DrawMoving(state, Redraw::Whole); }
void BM_HomePanelMovingFrameWhereChanged(benchmark::State& state) { DrawMoving(state, Redraw::WhereChanged); }
void BM_LevelPanelMovingFrameWhole(benchmark::State& state)
{
    Panel().EnterLevel();
    DrawMoving(state, Redraw::Whole);
}
void BM_LevelPanelMovingFrameWhereChanged(benchmark::State& state)
{
    Panel().EnterLevel();
    DrawMoving(state, Redraw::WhereChanged);
}
BENCHMARK(BM_HomePanelMovingFrameWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomePanelMovingFrameWhereChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomePanelFrameWarmCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomePanelFrameSdlTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelPanelFrameWarmCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelPanelMovingFrameWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelPanelMovingFrameWhereChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelPanelFrameSdlTriangles)->Unit(benchmark::kMillisecond);

/// The first frame of a run: the launch scene on a renderer that has drawn nothing yet.
void BM_LaunchSceneFrameColdCache(benchmark::State& state)
{
    PanelSlot().reset();
    HeadlessHost::Options options;
    options.paths = Paths(std::filesystem::temp_directory_path(), SQ_ASSETS_DIR);
    options.inMemoryStore = true;
    options.settings = GameSettings();
    auto host = HeadlessHost::Create(std::move(options));
    if (!host)
        throw std::runtime_error(host.GetError().message);
    auto game = std::make_unique<Game>((*host)->GetEngine());
    game->Start();
    (*host)->Frame();
    Scene& scene = (*host)->GetEngine().GetScene();
    for (auto _ : state) {
        state.PauseTiming();
        auto capture = MakeCapture();
        state.ResumeTiming();
        capture->Draw(scene);
        state.PauseTiming();
        capture.reset();
        state.ResumeTiming();
    }
    game.reset();
}
BENCHMARK(BM_LaunchSceneFrameColdCache)->Unit(benchmark::kMillisecond);

} // namespace
