/*
 * Runs a Disc on a bare node and checks the rotation, scale and tint it leaves there. The rig
 * steps the frame loop and the tween manager by hand, a sixtieth of a second at a time, so
 * expected values follow from a count of frames. Spin is tested alone first; the second test sets
 * the speed to zero and follows pulse and tint along one timeline.
 */
#include "game/song/disc.h"

#include "engine/scene/image.h"
#include "engine/tween/tween_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kFrame = 1.0 / 60;

struct DiscRig {
    explicit DiscRig(Disc::Options options)
        : disc(record, loop, tweens, std::move(options))
    {
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            loop.RunFrame(kFrame);
            tweens.Step(kFrame, kFrame);
        }
    }
    // The disc takes the record, loop and tweens, so it is declared last: built after them and
    // destroyed before them.
    Node record {"Disc"};
    Image& image = record.AddWidget<Image>();
    FrameLoop loop;
    TweenManager tweens;
    Disc disc;
};

TEST(Disc, TurnsBySpeedEachFrameOnlyWhileItsConditionHolds)
{
    Disc::Options options;
    options.speed = 0.5f;
    DiscRig rig(options);
    bool playing = true;
    rig.disc.SetSpinCondition([&playing] { return playing; });
    rig.Frames(60);
    EXPECT_NEAR(rig.record.Rotation(), 30, 1e-3) << "30 degrees a second at 60 frames a second";
    playing = false;
    rig.Frames(60);
    EXPECT_NEAR(rig.record.Rotation(), 30, 1e-3);
}

TEST(Disc, PulsesAndCyclesItsTint)
{
    Disc::Options options;
    options.speed = 0;
    options.isScale = true;
    options.isColor = true;
    options.a = 0.5f;
    options.Colors = {Color {255, 0, 0, 255}, Color {0, 0, 255, 255}};
    DiscRig rig(options);
    // Each channel within a step of the colour, so a frame's rounding does not matter.
    const auto near = [](Color actual, Color expected) {
        const auto close = [](int a, int b) { return std::abs(a - b) <= 2; };
        return close(actual.r, expected.r) && close(actual.g, expected.g) && close(actual.b, expected.b)
            && close(actual.a, expected.a);
    };
    const int colorFrames = static_cast<int>(std::lround(Disc::kColorSeconds / kFrame));
    rig.Frames(colorFrames);
    EXPECT_TRUE(near(rig.image.GetColor(), Color {255, 0, 0, 128})) << "red at half alpha after the first colour";
    rig.Frames(colorFrames);
    EXPECT_TRUE(near(rig.image.GetColor(), Color {0, 0, 255, 128})) << "then blue";
    // At 0.4 s a colour, colorFrames is 24, so 48 frames have run and 12 more complete the first
    // second.
    rig.Frames(60 - 2 * colorFrames);
    EXPECT_NEAR(rig.record.Scale().x, Disc::kPulseScale, 0.01) << "at its largest after a second";
    rig.Frames(60);
    EXPECT_NEAR(rig.record.Scale().x, 1, 0.01) << "and back";
    // 0.4 s a colour: red after the first, blue after the second, each at the alpha given.
    const Color tint = rig.image.GetColor();
    EXPECT_EQ(tint.a, 128);
    // After 120 frames, five colours of 24, the tint is back at red; about half a colour more
    // leaves it between red and blue.
    rig.Frames(static_cast<int>(Disc::kColorSeconds / kFrame) / 2);
    EXPECT_NE(rig.image.GetColor(), tint) << "the tint keeps moving";
}

} // namespace
