#include "engine/core/frame_loop.h"
#include "engine/core/routine.h"
#include "engine/scene/image.h"
#include "engine/scene/scene.h"
#include "engine/tween/tween_manager.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

Routine Blink(Node& node)
{
    for (;;) {
        node.SetActive(!node.ActiveSelf());
        co_await Wait(0.5);
    }
}

/// A busy screen: a frame loop with its routine and tween steps, `count` routines each
/// waking every 0.5 s (started over 30 frames, so as many wake on every frame) and `count`
/// endless tweens moving nodes of a scene.
struct BusyScreen {
    explicit BusyScreen(int count)
    {
        Node& panel = scene.Root().AddChild("panel");
        Node& blinkers = scene.Root().AddChild("blinkers");
        for (int i = 0; i < count; ++i) {
            Node& node = panel.AddChild("moving");
            node.SetSizeDelta({ 40, 40 });
            node.AddWidget<Image>().SetShape(ShapeKind::RoundedRectangle);
            tweens.Move(node, { static_cast<float>(i % 100) * 10, 1000 }, 0.7 + (i % 7) * 0.1)
                .SetLoops(-1, LoopType::Yoyo);
            blinkers.AddChild("blinker");
        }
        constexpr int kStartFrames = 30;
        for (int frame = 0; frame < kStartFrames; ++frame) {
            for (int i = frame; i < count; i += kStartFrames)
                routines.Start(Blink(blinkers.Child(static_cast<std::size_t>(i))));
            loop.RunFrame(1.0 / 60);
        }
    }

    FrameLoop loop;
    Scene scene;
    RoutineScheduler scheduler { loop.Clock() };
    TweenManager tweens;
    RoutineOwner routines { scheduler };
    StepHandle routineStep = loop.AddStep(FrameOrder::kRoutines, [this] { scheduler.Step(); });
    StepHandle tweenStep = loop.AddStep(
        FrameOrder::kTweens, [this] { tweens.Step(loop.Clock().DeltaTime(), loop.Clock().RealDeltaTime()); });
};

/// One frame step: routines resumed and tweens moved (no drawing).
void FrameStep(benchmark::State& state)
{
    BusyScreen screen(static_cast<int>(state.range(0)));
    for (auto _ : state)
        screen.loop.RunFrame(1.0 / 60);
    state.counters["routines"] = static_cast<double>(screen.scheduler.Count());
    state.counters["tweens"] = static_cast<double>(screen.tweens.Count());
}
BENCHMARK(FrameStep)->Arg(1000)->Unit(benchmark::kMicrosecond);

/// The same frame followed by building its draw list, as the renderer's step would.
void FrameStepAndDrawList(benchmark::State& state)
{
    BusyScreen screen(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        screen.loop.RunFrame(1.0 / 60);
        benchmark::DoNotOptimize(screen.scene.BuildDrawList().shapes.size());
    }
}
BENCHMARK(FrameStepAndDrawList)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
