/*
 * Drives tweens and sequences by stepping their manager by hand and reading the node and widget
 * properties after each step. No real time passes, so positions, completion counts and callback
 * order can be compared at chosen moments. Each step carries two durations, game time and real
 * time, which are equal except where the time scale is tested. Most tests ask for a linear ease,
 * so that the expected values are plain fractions of the distance.
 */
#include "engine/core/frame_loop.h"
#include "engine/scene/image.h"
#include "engine/scene/scene.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Tweens on nodes of a scene, stepped by hand in quarter seconds (exact in binary, so times
/// land on the boundaries they name).
struct TweenFixture : testing::Test {
    // The order of these members matters: the scene must exist before the nodes are added to its
    // root, and the manager is destroyed before the scene that owns them.
    Scene scene;
    TweenManager tweens;
    Node& node = scene.Root().AddChild("node");
    Node& other = scene.Root().AddChild("other");

    void Step(double seconds, double step = 0.25)
    {
        // The small tolerance keeps rounding in the running sum from causing one step too many.
        // Step(0.5) makes exactly two steps of 0.25.
        for (double done = 0; done < seconds - 1e-9; done += step)
            tweens.Step(step, step);
    }
};

} // namespace

TEST_F(TweenFixture, ReachesItsEndAndCompletesOnce)
{
    int completions = 0;
    tweens.Move(node, { 100, 200 }, 1).SetEase(Ease::Linear).OnComplete([&] { ++completions; });
    Step(0.25);
    EXPECT_EQ(node.AnchoredPosition(), (Vec2 { 25, 50 }));
    Step(0.5);
    EXPECT_EQ(completions, 0);
    Step(0.25);
    EXPECT_EQ(node.AnchoredPosition(), (Vec2 { 100, 200 }));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(tweens.Count(), 0u);
    // Steps on past the end to show that a finished tween does not fire its callback again.
    Step(1);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenFixture, TweensEveryProperty)
{
    auto& image = node.AddWidget<Image>();
    auto& text = other.AddWidget<Text>("x");
    // Black gives the colour tween a known start: halfway to 200, 100, 50 is 100, 50, 25, and
    // alpha goes from 255 halfway to 55, which is 155.
    image.SetColor({ 0, 0, 0, 255 });
    tweens.Move(node, { 100, -100 }, 1).SetEase(Ease::Linear);
    tweens.Scale(node, 3, 1).SetEase(Ease::Linear);
    tweens.Rotate(node, 90, 1).SetEase(Ease::Linear);
    tweens.Fade(node, 0, 1).SetEase(Ease::Linear);
    tweens.Size(node, { 50, 60 }, 1).SetEase(Ease::Linear);
    tweens.ColorTo(image, { 200, 100, 50, 55 }, 1).SetEase(Ease::Linear);
    tweens.Fill(image, 0, 1).SetEase(Ease::Linear);
    tweens.Fade(text, 0.5f, 1).SetEase(Ease::Linear);
    tweens.MoveY(other, 40, 1).SetEase(Ease::Linear);
    float value = 0;
    // A value tween has no node; it hands its number to the callback, which writes to a local that
    // must outlive the tween.
    tweens.Value(10, 20, 1, [&value](float v) { value = v; }).SetEase(Ease::Linear);

    Step(0.5);
    EXPECT_EQ(node.AnchoredPosition(), (Vec2 { 50, -50 }));
    EXPECT_EQ(node.Scale(), (Vec2 { 2, 2 }));
    EXPECT_FLOAT_EQ(node.Rotation(), 45);
    EXPECT_FLOAT_EQ(node.Alpha(), 0.5f);
    EXPECT_EQ(node.SizeDelta(), (Vec2 { 25, 30 }));
    EXPECT_EQ(image.GetColor(), (Color { 100, 50, 25, 155 }));
    EXPECT_FLOAT_EQ(image.FillAmount(), 0.5f);
    // The tolerance is a little wider than one step of an 8-bit channel, as 1/255 is about 0.0039.
    EXPECT_NEAR(text.Opacity(), 0.75f, 0.005f);
    EXPECT_EQ(other.AnchoredPosition(), (Vec2 { 0, 20 }));
    EXPECT_FLOAT_EQ(value, 15);

    Step(0.5);
    EXPECT_FLOAT_EQ(node.Alpha(), 0);
    EXPECT_EQ(image.GetColor(), (Color { 200, 100, 50, 55 }));
    EXPECT_FLOAT_EQ(value, 20);
    EXPECT_EQ(tweens.Count(), 0u);
}

TEST_F(TweenFixture, DelayWaitsAndReadsTheStartValueWhenItEnds)
{
    tweens.Fade(node, 0, 1).SetEase(Ease::Linear).SetDelay(0.5);
    Step(0.25);
    EXPECT_FLOAT_EQ(node.Alpha(), 1);
    // Changes alpha during the delay, at 0.25 of 0.5 s. The fade must then run from 0.5 to 0,
    // giving 0.25 halfway, rather than from the 1 found when it was created.
    node.SetAlpha(0.5f);
    Step(0.25);
    EXPECT_FLOAT_EQ(node.Alpha(), 0.5f) << "starts from the value it finds";
    Step(0.5);
    EXPECT_FLOAT_EQ(node.Alpha(), 0.25f);
    Step(0.5);
    EXPECT_FLOAT_EQ(node.Alpha(), 0);
}

TEST_F(TweenFixture, LoopsRestartOrGoBackAndForth)
{
    struct Case {
        LoopType type;
        int loops;
        double at;
        float x;
        bool active;
    };
    // In a yoyo, odd-numbered loops run forward and even-numbered ones back. At 1.25 the second
    // loop is a quarter done, so x is 75; at 101.25 the endless yoyo is in loop 102, also going
    // back, so x is 75 again. Two loops end at 0 and three at 100, where the target stays even
    // when stepping goes on to 5.
    const Case cases[] = {
        { LoopType::Restart, 2, 0.5, 50, true },
        { LoopType::Restart, 2, 1.25, 25, true },
        { LoopType::Restart, 2, 2, 100, false },
        { LoopType::Yoyo, 2, 1.25, 75, true },
        { LoopType::Yoyo, 2, 2, 0, false },
        { LoopType::Yoyo, 3, 2.25, 25, true },
        { LoopType::Yoyo, 3, 5, 100, false },
        { LoopType::Yoyo, -1, 100.5, 50, true },
        { LoopType::Yoyo, -1, 101.25, 75, true },
        { LoopType::Restart, -1, 100.25, 25, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << (c.type == LoopType::Yoyo ? "yoyo " : "restart ") << c.loops << " loops at " << c.at);
        // Each case has its own manager and node, so no time or position carries over from the
        // case before.
        TweenManager manager;
        Node target;
        int completions = 0;
        manager.MoveX(target, 100, 1).SetEase(Ease::Linear).SetLoops(c.loops, c.type).OnComplete([&] {
            ++completions;
        });
        for (double t = 0; t < c.at - 1e-9; t += 0.25)
            manager.Step(0.25, 0.25);
        EXPECT_FLOAT_EQ(target.AnchoredPosition().x, c.x);
        EXPECT_EQ(manager.Count(), c.active ? 1u : 0u);
        // Completion is counted once for the whole tween, not once per loop.
        EXPECT_EQ(completions, c.active ? 0 : 1);
    }
}

TEST_F(TweenFixture, BackOutOvershootsThenSettles)
{
    node.SetScale(0);
    tweens.Scale(node, 1, 0.5).SetEase(Ease::OutBack);
    float highest = 0;
    // The tween lasts 30 frames of 1/60 s; the other ten show that it rests at its end value.
    for (int frame = 0; frame < 40; ++frame) {
        tweens.Step(1.0 / 60, 1.0 / 60);
        highest = std::max(highest, node.Scale().x);
    }
    // The curve peaks at about 1.0998, but frames may fall on either side of the peak, so the
    // bound is set lower.
    EXPECT_GT(highest, 1.08f);
    EXPECT_EQ(node.Scale(), (Vec2 { 1, 1 }));
}

TEST_F(TweenFixture, RealTimeTweensIgnoreTheTimeScale)
{
    FrameLoop loop;
    // Passes both clocks' deltas on, and each tween uses the one its time source selects.
    StepHandle step = loop.AddStep(
        FrameOrder::kTweens, [&] { tweens.Step(loop.Clock().DeltaTime(), loop.Clock().RealDeltaTime()); });
    tweens.MoveX(node, 100, 1).SetEase(Ease::Linear).SetUpdate(TimeSource::Real);
    tweens.MoveX(other, 100, 1).SetEase(Ease::Linear);
    loop.Clock().SetTimeScale(0);
    // Thirty frames of 1/60 s make half a second of real time, so the real-time tween is halfway.
    for (int frame = 0; frame < 30; ++frame)
        loop.RunFrame(1.0 / 60);
    EXPECT_NEAR(node.AnchoredPosition().x, 50, 1e-3);
    EXPECT_FLOAT_EQ(other.AnchoredPosition().x, 0) << "game time stands still";

    loop.Clock().SetTimeScale(1);
    // The time scale is back at 1 here, so only the pause can be holding game time still.
    loop.Clock().SetPaused(true);
    for (int frame = 0; frame < 30; ++frame)
        loop.RunFrame(1.0 / 60);
    // Sixty additions of 1/60 may not sum to exactly 1, hence the tolerance at the end too.
    EXPECT_NEAR(node.AnchoredPosition().x, 100, 1e-3);
    EXPECT_FLOAT_EQ(other.AnchoredPosition().x, 0) << "and while paused";
}

TEST_F(TweenFixture, KillsByTarget)
{
    std::vector<std::string> completed;
    tweens.MoveX(node, 100, 1).SetEase(Ease::Linear).OnComplete([&] { completed.push_back("node move"); });
    tweens.Fade(node, 0, 1).SetEase(Ease::Linear).OnComplete([&] { completed.push_back("node fade"); });
    tweens.MoveX(other, 100, 1).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo).OnComplete([&] {
        completed.push_back("other");
    });
    Step(0.5);

    EXPECT_TRUE(tweens.IsTweening(node));
    // Returns how many tweens were stopped, here the move and the fade. Without a mode, values
    // stay where they are and completion callbacks do not run.
    EXPECT_EQ(tweens.Kill(node), 2);
    EXPECT_FALSE(tweens.IsTweening(node));
    Step(1);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 50) << "stopped where it was";
    EXPECT_FLOAT_EQ(node.Alpha(), 0.5f);
    EXPECT_TRUE(completed.empty());
    EXPECT_FLOAT_EQ(other.AnchoredPosition().x, 50) << "other targets go on (back from 100)";

    // At 1.5 s the endless yoyo is in its second loop, heading back, so the end of that loop is 0
    // and not 100. This mode does run the completion callback.
    EXPECT_EQ(tweens.Kill(other, KillMode::Complete), 1);
    EXPECT_FLOAT_EQ(other.AnchoredPosition().x, 0) << "an endless yoyo completes at the end of its current loop";
    EXPECT_EQ(completed, (std::vector<std::string> { "other" }));
    EXPECT_EQ(tweens.Count(), 0u);
    EXPECT_EQ(tweens.Kill(other, KillMode::Complete), 0);

    // A handle kills one tween, and reads inactive afterwards.
    TweenHandle handle(tweens.MoveX(node, 0, 1).OnComplete([&] { completed.push_back("handle"); }));
    // Read through the handle, because the manager may drop the tween itself once it has ended.
    EXPECT_TRUE(handle.Active());
    handle.Kill(KillMode::Complete);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 0);
    EXPECT_FALSE(handle.Active());
    EXPECT_EQ(completed.back(), "handle");
}

TEST_F(TweenFixture, ATweenWhoseNodeIsDestroyedLetsItBe)
{
    Node& doomed = scene.Root().AddChild("doomed");
    auto& image = doomed.AddWidget<Image>();
    bool completed = false;
    // Two tweens depend on the doomed node in different ways, one directly and one through its
    // widget; the sequence adds a third next to a tween on a surviving node.
    tweens.Move(doomed, { 100, 100 }, 1).OnComplete([&] { completed = true; });
    tweens.ColorTo(image, { 0, 0, 0, 0 }, 1);
    auto& sequence = tweens.NewSequence();
    std::vector<std::string> log;
    sequence.Append(tweens.Scale(doomed, 2, 1)).Append(tweens.Scale(node, 2, 1)).AppendCallback([&] {
        log.push_back("end");
    });
    Step(0.5);

    doomed.Destroy();
    scene.EndFrame(); // deleted now: any touch below is a use after free
    // Half a second has already played, so this takes the total to 2.5 s, past the 2 s that the
    // sequence's two scales need.
    Step(2);
    EXPECT_FALSE(completed) << "a tween that lost its target does not complete";
    EXPECT_EQ(node.Scale(), (Vec2 { 2, 2 })) << "the sequence plays on without the lost node";
    EXPECT_EQ(log, (std::vector<std::string> { "end" }));
    EXPECT_EQ(tweens.Count(), 0u);
}

TEST_F(TweenFixture, SequencesPlaceTweensAndCallbacksOnATimeline)
{
    std::vector<std::string> log;
    double clock = 0;
    auto& sequence = tweens.NewSequence();
    // Append and AppendInterval extend the end: the move fills 0 to 1, the gap reaches 1.5, and
    // the callback sits there. Insert places the fade at 0.25 to 0.75 without moving the end, and
    // Join starts the scale together with it. The last move is appended at 1.5, waits 0.5 and runs
    // from 2 to 3, hence a duration of 3.
    sequence.Append(tweens.MoveX(node, 100, 1).SetEase(Ease::Linear))
        .AppendInterval(0.5)
        .AppendCallback([&] { log.push_back("callback at " + std::to_string(clock)); })
        .Insert(0.25, tweens.Fade(other, 0, 0.5).SetEase(Ease::Linear))
        .Join(tweens.Scale(other, 2, 0.5).SetEase(Ease::Linear))
        .Append(tweens.MoveX(node, 0, 1).SetEase(Ease::Linear).SetDelay(0.5));
    sequence.OnComplete([&] { log.push_back("complete at " + std::to_string(clock)); });
    EXPECT_DOUBLE_EQ(sequence.Duration(), 3);
    EXPECT_EQ(tweens.Count(), 1u) << "the tweens inside count as the sequence";

    auto stepTo = [&](double time) {
        while (clock < time - 1e-9) {
            // The clock advances before the step, so a callback fired inside it records the time
            // at which the step ends.
            clock += 0.25;
            tweens.Step(0.25, 0.25);
        }
    };
    stepTo(0.5);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 50);
    // Fade and scale began at 0.25 and last 0.5, so at 0.5 both are halfway.
    EXPECT_FLOAT_EQ(other.Alpha(), 0.5f) << "inserted at 0.25";
    EXPECT_EQ(other.Scale(), (Vec2 { 1.5f, 1.5f })) << "joined to the insert";
    stepTo(1.25);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 100);
    EXPECT_FLOAT_EQ(other.Alpha(), 0);
    EXPECT_TRUE(log.empty());
    stepTo(1.5);
    EXPECT_EQ(log, (std::vector<std::string> { "callback at 1.500000" }));
    stepTo(2);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 100) << "the last move waits out its delay";
    stepTo(2.5);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 50) << "and starts from where the first move ended";
    stepTo(3);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 0);
    EXPECT_EQ(log.back(), "complete at 3.000000");
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(tweens.Count(), 0u);
}

TEST_F(TweenFixture, SequencesLoop)
{
    // Restart: every loop replays its tweens from their start and fires its callbacks again.
    int calls = 0;
    auto& restart = tweens.NewSequence();
    // The loop lasts one second with its callback in the middle, so calls fall at 0.5, 1.5 and
    // 2.5. At 1.25 only the first has happened.
    restart.Append(tweens.MoveX(node, 100, 1).SetEase(Ease::Linear)).InsertCallback(0.5, [&] { ++calls; });
    restart.SetLoops(3, LoopType::Restart);
    Step(1.25);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 25);
    EXPECT_EQ(calls, 1);
    Step(1.75);
    EXPECT_EQ(calls, 3);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 100);

    // Yoyo, endless: a colour cycle there and back, passing its callback both ways.
    auto& image = other.AddWidget<Image>();
    const Color white { 255, 255, 255, 255 }, red { 255, 0, 0, 255 }, blue { 0, 0, 255, 255 };
    std::vector<std::string> passes;
    auto& cycle = tweens.NewSequence();
    // The first colour tween starts from the image's own colour, which the table below expects to
    // be white.
    cycle.Append(tweens.ColorTo(image, red, 0.5).SetEase(Ease::Linear))
        .AppendCallback([&] { passes.push_back("middle"); })
        .Append(tweens.ColorTo(image, blue, 0.5).SetEase(Ease::Linear));
    cycle.SetLoops(-1, LoopType::Yoyo);
    struct Expected {
        double step;
        Color color;
        std::size_t passes;
    };
    // One way takes a second, with the callback at 0.5. Going forward the colour is red at 0.5 and
    // blue at 1; going back it passes red at 1.5, which counts a second time, and reaches white at
    // 2. At 1.75 it is halfway from red to white, where 127.5 rounds to 128. Turning round at
    // either end adds no pass.
    for (const Expected& e : { Expected { 0.5, red, 1 }, Expected { 0.5, blue, 1 }, Expected { 0.5, red, 2 },
             Expected { 0.25, { 255, 128, 128, 255 }, 2 }, Expected { 0.25, white, 2 }, Expected { 0.5, red, 3 } }) {
        Step(e.step);
        EXPECT_EQ(image.GetColor(), e.color) << "after " << passes.size() << " passes";
        EXPECT_EQ(passes.size(), e.passes);
    }
    EXPECT_TRUE(cycle.Active());
}

TEST_F(TweenFixture, CallbacksMayMakeAndKillTweens)
{
    std::vector<std::string> log;
    tweens.MoveX(node, 100, 0.5).SetEase(Ease::Linear).OnComplete([&] {
        log.push_back("first done");
        // Adds a tween to the manager while the manager is still stepping the one that has just
        // completed.
        tweens.MoveX(node, 0, 0.5).SetEase(Ease::Linear).OnComplete([&] { log.push_back("second done"); });
    });
    Step(0.5);
    EXPECT_EQ(log, (std::vector<std::string> { "first done" }));
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 100) << "a tween made during a step waits for the next";
    Step(0.25);
    EXPECT_FLOAT_EQ(node.AnchoredPosition().x, 50);
    Step(0.25);
    EXPECT_EQ(log.back(), "second done");

    int completions = 0;
    // The tween completes itself in the middle of its own step. It is only a quarter through, so
    // an alpha of 0 shows that it jumped to its end, and the count shows that the step did not
    // complete it again.
    tweens.Fade(other, 0, 1).OnComplete([&] { ++completions; }).OnUpdate([&] {
        tweens.Kill(other, KillMode::Complete);
    });
    Step(0.25);
    EXPECT_EQ(completions, 1) << "completed from its own update, once";
    EXPECT_FLOAT_EQ(other.Alpha(), 0);

    // Alpha was left at 0 above, so the 1 read below can only come from this tween.
    tweens.Fade(other, 1, 0);
    Step(0.25);
    EXPECT_FLOAT_EQ(other.Alpha(), 1) << "a tween of no duration ends on its first step";
}
