#pragma once

#include "engine/audio/audio_device.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/mp3_decoder.h"
#include "engine/core/clock.h"
#include "engine/core/dispatcher.h"
#include "engine/core/frame_loop.h"
#include "engine/core/listener_list.h"
#include "engine/core/random.h"
#include "engine/core/result.h"
#include "engine/core/routine.h"
#include "engine/core/settings.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/platform/platform_bridge.h"
#include "engine/scene/pointer_input.h"
#include "engine/scene/scene.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/paths.h"
#include "engine/tween/tween_manager.h"

#include <cstdint>
#include <functional>
#include <memory>

/// What a backend hands the engine when it builds one.
struct EngineConfig {
    Paths paths {{}, {}};
    Settings settings;
    std::uint64_t seed = 1;
    std::unique_ptr<WallClock> wallClock; // the system's when empty
    std::unique_ptr<PlatformBridge> bridge; // the desktop's when empty
    std::unique_ptr<AnalyticsSdk> analytics; // the desktop's when empty
    /// A store in memory instead of the data folder's file (tests that need no persistence).
    bool inMemoryStore = false;
};

/// Every service the game stands on, built once per run and shared by the backend (which
/// drives the frames, draws and feeds the pointer) and the game (which reads and changes
/// them). Registers the engine's own per-frame steps in their fixed order: main-thread
/// actions, routines, tweens, the audio pump and the end-of-frame sweep of destroyed nodes.
class Engine {
public:
    static Result<std::unique_ptr<Engine>> Create(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// One frame that lasted realSeconds.
    void RunFrame(double realSeconds) { loop.RunFrame(realSeconds); }

    [[nodiscard]] FrameLoop& Loop() { return loop; }
    [[nodiscard]] GameClock& Clock() { return loop.Clock(); }
    [[nodiscard]] RoutineScheduler& Routines() { return routines; }
    [[nodiscard]] TweenManager& Tweens() { return tweens; }
    [[nodiscard]] MainThreadDispatcher& Dispatcher() { return dispatcher; }
    [[nodiscard]] Random& Rng() { return random; }
    [[nodiscard]] WallClock& Wall() { return *wallClock; }
    [[nodiscard]] KeyValueStore& Store() { return *store; }
    [[nodiscard]] const Paths& GetPaths() const { return paths; }
    [[nodiscard]] Settings& GetSettings() { return settings; }
    [[nodiscard]] Scene& GetScene() { return scene; }
    [[nodiscard]] PointerInput& Pointer() { return pointer; }
    [[nodiscard]] AudioMixer& Mixer() { return mixer; }
    [[nodiscard]] Mp3Decoder& Decoder() { return decoder; }
    [[nodiscard]] PlatformBridge& Bridge() { return *bridge; }
    [[nodiscard]] AnalyticsSdk& Analytics() { return *analytics; }
    [[nodiscard]] Reachability& Network() { return reachability; }

    /// The device the mix goes to; the backend picks it (a null device headless).
    void SetAudioDevice(std::unique_ptr<AudioDevice> device);
    [[nodiscard]] AudioDevice* Device() { return audioDevice.get(); }

    /// Application focus gained (true) or lost, as the backend hears of it.
    [[nodiscard]] Subscription OnFocusChanged(std::function<void(bool)> listener)
    {
        return focusListeners.Add(std::move(listener));
    }
    void NotifyFocus(bool hasFocus) { focusListeners.Notify(hasFocus); }
    /// The primary pointer went down; the backend tells after feeding the pointer.
    [[nodiscard]] Subscription OnPointerDown(std::function<void()> listener)
    {
        return pointerDownListeners.Add(std::move(listener));
    }
    void NotifyPointerDown() { pointerDownListeners.Notify(); }

private:
    explicit Engine(EngineConfig& config, std::unique_ptr<KeyValueStore> store);
    void RegisterSteps();

    Paths paths;
    Settings settings;
    std::unique_ptr<WallClock> wallClock;
    std::unique_ptr<PlatformBridge> bridge;
    std::unique_ptr<AnalyticsSdk> analytics;
    std::unique_ptr<KeyValueStore> store;
    Random random;
    FrameLoop loop;
    MainThreadDispatcher dispatcher;
    Mp3Decoder decoder {dispatcher}; // after the dispatcher: its worker is joined first
    RoutineScheduler routines {loop.Clock()};
    TweenManager tweens;
    Scene scene;
    PointerInput pointer {scene};
    AudioMixer mixer;
    std::unique_ptr<AudioDevice> audioDevice;
    Reachability reachability;
    ListenerList<std::function<void(bool)>> focusListeners;
    ListenerList<std::function<void()>> pointerDownListeners;
    std::vector<StepHandle> steps;
};
