/*
 * Runs the engine without a window through HeadlessHost, which steps frames and a wall clock, taps
 * nodes by path and waits for conditions. The host tests build one from MakeHost with a store in
 * memory and look at what the engine did. The GameTimeHold test needs no engine: it passes in a
 * predicate for outstanding work and a callback for one frame, and checks when holding starts and
 * ends.
 */
#include "engine/audio/null_audio_device.h"
#include "engine/runtime/game_time_hold.h"
#include "engine/backend/headless/headless_host.h"
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<HeadlessHost> MakeHost()
{
    HeadlessHost::Options options;
    options.inMemoryStore = true;
    Result<std::unique_ptr<HeadlessHost>> host = HeadlessHost::Create(std::move(options));
    EXPECT_TRUE(host.Ok()) << (host.Ok() ? "" : host.GetError().message);
    return std::move(host.Value());
}

Node& AddBox(Node& parent, const char* name, Vec2 position, Vec2 size)
{
    Node& node = parent.AddChild(name);
    node.SetAnchoredPosition(position);
    node.SetSizeDelta(size);
    node.AddWidget<Image>();
    return node;
}

} // namespace

TEST(HeadlessHost, AdvancesFramesAndTheWallClockTogether)
{
    auto host = MakeHost();
    const auto start = host->Wall().UtcNow();
    host->Advance(2.0);
    // Two seconds give 120 frames, so a frame is 1/60 s.
    EXPECT_EQ(host->GetEngine().Clock().FrameCount(), 120);
    EXPECT_NEAR(host->GetEngine().Clock().Time(), 2.0, 1e-9);
    EXPECT_NEAR(std::chrono::duration<double>(host->Wall().UtcNow() - start).count(), 2.0, 1e-6);

    int routineTicks = 0;
    // The lambda captures nothing and takes the counter as a parameter. The closure dies at the
    // end of this statement while the coroutine is still waiting, so a capture would dangle; the
    // reference parameter lives in the coroutine frame.
    host->GetEngine().Routines().Start([](int& ticks) -> Routine {
        co_await Wait(0.5);
        ++ticks;
    }(routineTicks));
    host->Advance(0.5);
    EXPECT_EQ(routineTicks, 1) << "engine steps routines every frame";
}

TEST(HeadlessHost, TapGoesThroughHitTesting)
{
    auto host = MakeHost();
    Node& root = host->GetEngine().GetScene().Root();
    Node& panel = root.AddChild("Panel");
    panel.SetAnchors({0, 0}, {1, 1});
    Node& buttonNode = AddBox(panel, "Start", {0, 0}, {300, 120});
    int clicks = 0;
    Subscription clicked = buttonNode.AddWidget<Button>().OnClick([&] { ++clicks; });

    ASSERT_TRUE(host->Tap("Panel/Start").Ok());
    EXPECT_EQ(clicks, 1);

    EXPECT_FALSE(host->Tap("Panel/Missing").Ok());

    // The cover is added to the root after the panel and is larger than the 300 by 120 button, so
    // it takes the hit. The error has to name it.
    Node& cover = AddBox(root, "Cover", {0, 0}, {600, 600});
    Result<void> covered = host->Tap("Panel/Start");
    ASSERT_FALSE(covered.Ok());
    EXPECT_NE(covered.GetError().message.find("Cover"), std::string::npos);
    EXPECT_EQ(clicks, 1);

    // With the cover out of the way, the next failure can come only from the inactive button.
    cover.SetActive(false);
    buttonNode.SetActive(false);
    EXPECT_FALSE(host->Tap("Panel/Start").Ok()) << "an inactive node cannot be tapped";
    EXPECT_EQ(clicks, 1);
}

TEST(HeadlessHost, RunUntilStopsOnTheConditionOrTheTimeout)
{
    auto host = MakeHost();
    int posted = 0;
    std::thread worker([&] { host->GetEngine().Dispatcher().Enqueue([&] { ++posted; }); });
    EXPECT_TRUE(host->RunUntil([&] { return posted == 1; }, kRealWaitSeconds));
    worker.join();
    EXPECT_FALSE(host->RunUntil([] { return false; }, 0.05));
}

TEST(GameTimeHold, HoldsUntilTheWorkIsDoneAndOnlyOnceUntilItWasDoneAfterRunningOut)
{
    int remaining = 3;
    int frames = 0;
    // One frame does one unit of work and asks to go on, so 3 units take 3 frames.
    const auto frame = [&] {
        ++frames;
        --remaining;
        return true;
    };
    GameTimeHold patient([&] { return remaining > 0; }, std::chrono::minutes(1));
    EXPECT_FALSE(patient.Hold(frame));
    EXPECT_EQ(frames, 3) << "frames of no game time run until the work is done";
    EXPECT_FALSE(patient.Hold(frame));
    EXPECT_EQ(frames, 3) << "nothing outstanding: no hold";

    remaining = 1'000'000;
    frames = 0;
    GameTimeHold hasty([&] { return remaining > 0; }, std::chrono::milliseconds(0));
    EXPECT_TRUE(hasty.Hold(frame)) << "the limit ran out";
    EXPECT_FALSE(hasty.Hold(frame));
    EXPECT_EQ(frames, 0) << "after running out, game time goes on while the same work is outstanding";
    // A call with nothing outstanding marks the old work as done, so the 2 units set next count as
    // new and are held for again.
    remaining = 0;
    EXPECT_FALSE(hasty.Hold(frame));
    remaining = 2;
    EXPECT_TRUE(hasty.Hold(frame)) << "new work is held for again";

    remaining = 5;
    frames = 0;
    GameTimeHold stopped([&] { return remaining > 0; }, std::chrono::minutes(1));
    // This callback leaves remaining at 5, so only its false on the second frame can end the hold.
    // The result is false because the limit did not run out.
    EXPECT_FALSE(stopped.Hold([&] { return ++frames < 2; }));
    EXPECT_EQ(frames, 2) << "a frame asking to stop ends the hold";
}
