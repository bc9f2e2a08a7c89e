/*
 * Builds the engine from its configuration and wires up its frame. Create obtains the store first,
 * the part that can fail, then fills empty services with desktop ones and hands both to the
 * private constructor. That registers the per-frame steps with the loop, which RunFrame later
 * drives.
 */
#include "engine/runtime/engine.h"

#include "engine/core/log.h"

Result<std::unique_ptr<Engine>> Engine::Create(EngineConfig config)
{
    std::unique_ptr<KeyValueStore> store;
    if (config.inMemoryStore) {
        store = KeyValueStore::InMemory();
    } else {
        // The folder comes first because store.db is opened inside it; either failure returns its
        // error before an Engine exists.
        if (Result<void> made = config.paths.CreateDataDir(); !made)
            return made.GetError();
        Result<std::unique_ptr<KeyValueStore>> opened = KeyValueStore::Open(config.paths.DataDir() / "store.db");
        if (!opened)
            return opened.GetError();
        store = std::move(opened.Value());
    }
    if (!config.wallClock)
        config.wallClock = std::make_unique<SystemWallClock>();
    if (!config.bridge)
        config.bridge = std::make_unique<DesktopPlatformBridge>();
    if (!config.analytics)
        config.analytics = std::make_unique<DesktopAnalyticsSdk>();
    // std::make_unique cannot reach the private constructor, so new is called here, inside the
    // class.
    return std::unique_ptr<Engine>(new Engine(config, std::move(store)));
}

// The service pointers are moved out of config, but paths is copied, so config.paths is still
// intact when scene reads it.
Engine::Engine(EngineConfig& config, std::unique_ptr<KeyValueStore> openedStore)
    : paths(config.paths)
    , settings(std::move(config.settings))
    , wallClock(std::move(config.wallClock))
    , bridge(std::move(config.bridge))
    , analytics(std::move(config.analytics))
    , store(std::move(openedStore))
    , random(config.seed)
    , scene(config.paths.AssetsDir())
{
    RegisterSteps();
}

Engine::~Engine()
{
    // Routines may refer to nodes and tweens; end them before those go.
    steps.clear();
}

void Engine::RegisterSteps()
{
    steps.push_back(loop.AddStep(FrameOrder::kDispatch, [this] { dispatcher.Drain(); }));
    steps.push_back(loop.AddStep(FrameOrder::kRoutines, [this] { routines.Step(); }));
    // Both deltas are read when the step runs, not at registration, so they belong to the current
    // frame.
    steps.push_back(loop.AddStep(FrameOrder::kTweens,
        [this] { tweens.Step(loop.Clock().DeltaTime(), loop.Clock().RealDeltaTime()); }));
    steps.push_back(loop.AddStep(FrameOrder::kLate, [this] {
        // A device without hardware plays at the pace of the frames, on real time like a
        // speaker would.
        if (audioDevice)
            audioDevice->Pump(loop.Clock().RealDeltaTime());
        // Stands outside the device test, so the sweep happens without audio too.
        scene.EndFrame();
    }));
}

void Engine::SetAudioDevice(std::unique_ptr<AudioDevice> device) { audioDevice = std::move(device); }
