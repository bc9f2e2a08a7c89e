#include "game/shell/button_scale.h"
#include "game/shell/canvas_scale_fix.h"
#include "game/shell/fps_display.h"

#include "engine/scene/node.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"

#include <gtest/gtest.h>

namespace {

TEST(ButtonScale, BouncesToOnePointTwoAndBackOnce)
{
    Node button("StartBtn");
    TweenManager tweens;
    ButtonScale bounce(button, tweens);
    const auto step = [&tweens](int frames) {
        for (int i = 0; i < frames; ++i)
            tweens.Step(0.01, 0.01);
    };

    bounce.DoScale();
    step(20);
    EXPECT_NEAR(button.Scale().x, 1.2, 1e-4);
    step(10);
    EXPECT_GT(button.Scale().x, 1);
    EXPECT_LT(button.Scale().x, 1.2);

    bounce.DoScale(); // again mid-bounce: starts over from the resting scale
    step(20);
    EXPECT_NEAR(button.Scale().x, 1.2, 1e-4);
    step(25);
    EXPECT_FLOAT_EQ(button.Scale().x, 1);
    EXPECT_EQ(tweens.Count(), 0U);
}

TEST(FpsDisplay, ShowsWholeFramesPerSecondEveryHalfSecond)
{
    Node labelNode("Fps");
    Text& label = labelNode.AddWidget<Text>("");
    FrameLoop loop;
    FpsDisplay fps(label, loop);

    // 1/64 s is exact in binary, so the 33rd frame is the first past half a second.
    for (int frame = 0; frame < 32; ++frame)
        loop.RunFrame(1.0 / 64);
    EXPECT_EQ(label.GetText(), "");
    loop.RunFrame(1.0 / 64);
    EXPECT_EQ(label.GetText(), "FPS：64");

    // Two frames of 0.3 s: 2 / 0.6 = 3.33, shown without the fraction.
    loop.RunFrame(0.3);
    loop.RunFrame(0.3);
    EXPECT_EQ(label.GetText(), "FPS：3");
}

TEST(CanvasScaleFix, SquareScreensMatchHeightTallOnesBalance)
{
    struct Case {
        int width;
        int height;
        float match;
    };
    for (const Case& c : { Case { 1080, 1920, 0.5f }, Case { 1536, 2048, 1 }, Case { 1000, 1350, 1 },
             Case { 1000, 1351, 0.5f }, Case { 1920, 1080, 1 }, Case { 0, 0, 1 } }) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_FLOAT_EQ(CanvasScaleFix(c.width, c.height).MatchWidthOrHeight(), c.match);
    }
}

TEST(CanvasScaleFix, ScaleBlendsWidthAndHeightRatios)
{
    EXPECT_FLOAT_EQ(CanvasScaleFix(540, 960).ScaleFactor(), 0.5f);
    // An iPad-like 1536x2048 matches the height: 2048 / 1920.
    EXPECT_NEAR(CanvasScaleFix(1536, 2048).ScaleFactor(), 2048.0 / 1920, 1e-5);
    // A long 1080x2400 phone: the geometric mean of 1 (width) and 1.25 (height).
    EXPECT_NEAR(CanvasScaleFix(1080, 2400).ScaleFactor(), std::sqrt(1.25), 1e-5);
}

} // namespace
