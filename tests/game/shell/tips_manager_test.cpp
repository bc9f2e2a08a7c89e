/*
 * Follows a toast from ShowTips to its end by stepping the tweens by hand and reading the opacity,
 * size and text of its nodes. The fixture builds one manager over an overlay node, and that one is
 * registered as the existing instance. Other tests cover the cases where no toast can be drawn: a
 * second manager, or an overlay that is already destroyed. The text then goes to the log.
 */
#include "game/shell/tips_manager.h"

#include "engine/core/log.h"
#include "engine/scene/image.h"
#include "engine/scene/node.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

constexpr double kFrame = 1.0 / 60;

struct TipsManagerFixture : testing::Test {
    TemplateLoader templates { BuildDir() / "assets" };
    Node overlay { "Overlay" };
    TweenManager tweens;
    TipsManager tips { templates, overlay, tweens };
    double now = 0;

    // Takes a time since the start of the test, not a duration, so a time already passed does
    // nothing. Whole frames are run, so the clock can end up to one frame late: 0.32 s stops after
    // 20 frames, at 0.333 s.
    void AdvanceTo(double seconds)
    {
        for (; now < seconds - 1e-9; now += kFrame)
            tweens.Step(kFrame, kFrame);
    }

    [[nodiscard]] Node& Background() const { return *tips.RootNode()->FindInDescendants("TipsFather"); }
    [[nodiscard]] float BackgroundOpacity() const { return Background().GetWidget<Image>()->Opacity(); }
    [[nodiscard]] const Text& Label() const { return *Background().Find<Text>("Tips"); }
};

TEST_F(TipsManagerFixture, ToastFadesInStaysAndIsGoneAfterOnePointThreeSeconds)
{
    ASSERT_EQ(TipsManager::Existing(), &tips);
    ASSERT_NE(tips.RootNode(), nullptr);
    EXPECT_FALSE(Background().ActiveSelf());

    tips.ShowTips("一二三四五六七八九十");

    EXPECT_TRUE(Background().ActiveSelf());
    // The width is 20 plus 55 for each character: ten characters give 20 + 550 = 570.
    EXPECT_EQ(Background().SizeDelta(), (Vec2 { 570, 100 }));
    EXPECT_EQ(Label().GetText(), "一二三四五六七八九十");
    EXPECT_FLOAT_EQ(BackgroundOpacity(), 0);

    AdvanceTo(0.15);
    EXPECT_GT(Label().Opacity(), 0);
    EXPECT_LT(Label().Opacity(), 1);
    AdvanceTo(0.32);
    EXPECT_NEAR(BackgroundOpacity(), 0.8, 0.01);
    EXPECT_FLOAT_EQ(Label().Opacity(), 1);

    AdvanceTo(0.98);
    EXPECT_NEAR(BackgroundOpacity(), 0.8, 0.01) << "fully shown until one second";
    AdvanceTo(1.15);
    EXPECT_LT(BackgroundOpacity(), 0.7);
    EXPECT_GT(BackgroundOpacity(), 0);
    // 77 frames, or 1.283 s, is just short of the end at 1.3 s. The next call reaches 80 frames,
    // or 1.333 s, just past it.
    AdvanceTo(1.28);
    EXPECT_TRUE(tips.Playing());

    AdvanceTo(1.32);
    EXPECT_FALSE(tips.Playing());
    EXPECT_FALSE(Background().ActiveSelf());
    EXPECT_FLOAT_EQ(Label().Opacity(), 0);
}

TEST_F(TipsManagerFixture, ToastDuringAPlayingOneIsDropped)
{
    tips.ShowTips("体力已满");
    AdvanceTo(0.5);
    tips.ShowTips("请检查网络连接");

    // Both text and width must stay those of the first toast: four characters give 20 + 4 * 55 =
    // 240.
    EXPECT_EQ(Label().GetText(), "体力已满");
    EXPECT_EQ(Background().SizeDelta().x, 240);

    AdvanceTo(1.4);
    tips.ShowTips("请检查网络连接");
    EXPECT_EQ(Label().GetText(), "请检查网络连接") << "the next toast after the first one ended shows";
    EXPECT_EQ(Background().SizeDelta().x, 405);
}

TEST_F(TipsManagerFixture, MarkupInAToastIsShownAsWritten)
{
    tips.ShowTips("<b>1</b>");
    // Had the tags been read as markup, the run would hold just "1".
    EXPECT_EQ(Label().ResolvedRuns().at(0).text, "<b>1</b>");
}

TEST_F(TipsManagerFixture, SecondOverlayStaysEmpty)
{
    Node otherOverlay("Other");
    LogCapture log;
    // The fixture's manager is already registered, so this one must neither replace it nor build
    // nodes of its own.
    TipsManager second(templates, otherOverlay, tweens);

    EXPECT_EQ(TipsManager::Existing(), &tips);
    EXPECT_EQ(second.RootNode(), nullptr);
    EXPECT_EQ(otherOverlay.ChildCount(), 0U);
    second.ShowTips("体力已满");
    EXPECT_FALSE(second.Playing());
    EXPECT_TRUE(log.Contains(LogLevel::Info, "体力已满"));
}

TEST(TipsManager, WidthCountsCharactersNotBytes)
{
    struct Case {
        const char* text;
        float width;
    };
    // The full-width colon takes three bytes in UTF-8 and the emoji four, yet both count as one
    // character: "FPS：60" has six, so 20 + 6 * 55 = 350.
    for (const Case& c : { Case { "", 20 }, Case { "abc", 185 }, Case { "FPS：60", 350 },
             Case { "请检查网络连接", 405 }, Case { "😀", 75 } }) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(TipsManager::BackgroundWidth(c.text), c.width);
    }
}

TEST(TipsManager, GoneOverlayDropsToastsToTheLog)
{
    TemplateLoader templates(BuildDir() / "assets");
    TweenManager tweens;
    auto overlay = std::make_unique<Node>("Overlay");
    TipsManager tips(templates, *overlay, tweens);
    tips.ShowTips("first");
    // Destroys the toast's nodes while its tweens are still running. The 2 s step below goes past
    // the toast's 1.3 s, so a tween still aimed at a destroyed node would be run here.
    overlay.reset();
    LogCapture log;

    tips.ShowTips("second");
    tweens.Step(2, 2);

    EXPECT_TRUE(log.Contains(LogLevel::Info, "second"));
}

} // namespace
