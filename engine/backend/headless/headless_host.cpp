/*
 * Drives an engine by hand: Create builds it around a manual clock, the constructor plugs in a
 * silent audio device, and each Frame moves both clock and engine by the same step. Advance,
 * RunUntil and Drag are loops over Frame, while Tap, TapPoint and Scroll send pointer input
 * without running one. The engine owns the clock and the device; the host keeps only references to
 * them.
 */
#include "engine/backend/headless/headless_host.h"

#include "engine/audio/null_audio_device.h"
#include "engine/core/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

NullAudioDevice& InstallNullDevice(Engine& engine)
{
    auto device = std::make_unique<NullAudioDevice>(engine.Mixer());
    // Taken before the move empties the pointer; the object itself stays at the same address.
    NullAudioDevice& result = *device;
    engine.SetAudioDevice(std::move(device));
    return result;
}

bool IsWithin(const Node* node, const Node& ancestor)
{
    for (; node; node = node->Parent()) {
        if (node == &ancestor)
            return true;
    }
    return false;
}

} // namespace

Result<std::unique_ptr<HeadlessHost>> HeadlessHost::Create(Options options)
{
    auto wall = std::make_unique<ManualWallClock>(options.start, options.localOffset);
    ManualWallClock& wallRef = *wall;
    EngineConfig config;
    config.paths = options.paths;
    config.settings = std::move(options.settings);
    config.seed = options.seed;
    config.wallClock = std::move(wall);
    config.bridge = std::move(options.bridge);
    config.analytics = std::move(options.analytics);
    config.inMemoryStore = options.inMemoryStore;
    Result<std::unique_ptr<Engine>> engine = Engine::Create(std::move(config));
    if (!engine)
        return engine.GetError();
    return std::unique_ptr<HeadlessHost>(new HeadlessHost(std::move(engine.Value()), wallRef));
}

// Relies on engine being declared before audio, since members are initialised in declaration order
// and audio dereferences it.
HeadlessHost::HeadlessHost(std::unique_ptr<Engine> createdEngine, ManualWallClock& wall)
    : engine(std::move(createdEngine))
    , wall(wall)
    , audio(InstallNullDevice(*engine))
{
}

std::chrono::nanoseconds HeadlessHost::MixingTime() const { return audio.MixingTime(); }

void HeadlessHost::Frame(double seconds)
{
    wall.AdvanceSeconds(seconds);
    engine->RunFrame(seconds);
}

void HeadlessHost::Advance(double seconds)
{
    // At 1/60 s a frame, 0.02 s is 1.2 frames and runs one; under half a frame runs none.
    const auto frames = static_cast<long>(std::lround(seconds / kFrameSeconds));
    for (long i = 0; i < frames; ++i)
        Frame();
}

Result<void> HeadlessHost::Tap(std::string_view path)
{
    Node* target = engine->GetScene().Find(path);
    if (!target)
        return Error {fmt::format("tap {}: no such node", path)};
    if (!target->ActiveInHierarchy())
        return Error {fmt::format("tap {}: the node is not active", path)};
    const Vec2 centre = target->WorldCenter();
    Node* hit = engine->GetScene().HitTest(centre);
    // A hit on a descendant counts too, such as a label inside a button. A null hit fails as well.
    if (!IsWithin(hit, *target))
        return Error {fmt::format("tap {}: covered by {}", path, hit ? hit->Path() : std::string("nothing that takes the pointer"))};
    TapPoint(centre);
    return {};
}

void HeadlessHost::TapPoint(Vec2 canvasPoint)
{
    engine->Pointer().Down(canvasPoint);
    engine->NotifyPointerDown();
    engine->Pointer().Up(canvasPoint);
}

bool HeadlessHost::RunUntil(const std::function<bool()>& condition, double timeoutSeconds)
{
    // Measured in real time, not on the engine's manual clock, which runs at its own pace here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void HeadlessHost::Drag(Vec2 from, Vec2 to, double seconds)
{
    // At least one move, so t never divides by zero. With 0.1 s there are six, t going from 1/6 to
    // 1, so the last lands on the end point before the release.
    const int frames = std::max(1, static_cast<int>(std::lround(seconds / kFrameSeconds)));
    engine->Pointer().Down(from);
    engine->NotifyPointerDown();
    for (int i = 1; i <= frames; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(frames);
        engine->Pointer().Move(from + (to - from) * t);
        Frame();
    }
    engine->Pointer().Up(to);
}

void HeadlessHost::Scroll(Vec2 canvasPoint, float notches) { engine->Pointer().Scroll(canvasPoint, notches); }
