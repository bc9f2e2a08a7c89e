/*
 * Checks how the window manager builds, shows, reorders and hides windows made from the game's
 * templates. Showing a window for the first time builds it and later showings reuse it; hiding
 * plays a pop-out before the node is switched off, except for the window types that have no
 * animation. The fixture uses the scene root as the window layer and steps the tweens by hand, so
 * a test can look at the middle of an animation. A subclass of the tips window counts the hooks,
 * and pointer taps check that the close buttons can really be reached.
 */
#include "game/shell/ui_manager.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/pointer_input.h"
#include "engine/scene/scene.h"
#include "engine/scene/slider.h"
#include "engine/scene/template_loader.h"
#include "engine/tween/tween_manager.h"
#include "game/shell/tips_window.h"
#include "game/shell/window_base.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr double kFrame = 1.0 / 60;

/// The tips window, counting the hooks the manager calls.
class CountingTipsWindow : public TipsWindow {
public:
    void OnInit() override
    {
        ++inits;
        TipsWindow::OnInit();
    }
    // Counts without calling the base, unlike the overload with data, which passes the record on
    // so the window is still filled in. A showing with data must leave this count at 0.
    void OnShow() override { ++plainShows; }
    void OnShow(const UIEventData& data) override
    {
        ++dataShows;
        TipsWindow::OnShow(data);
    }
    void OnHide() override { ++hides; }

    int inits = 0;
    int plainShows = 0;
    int dataShows = 0;
    int hides = 0;
};

/// The game's window templates, a scene whose root is the window layer, and tweens stepped by
/// hand at 60 frames a second.
struct UIManagerFixture : testing::Test {
    TemplateLoader templates { BuildDir() / "assets" };
    Scene scene { BuildDir() / "assets" };
    TweenManager tweens;
    UIManager windows { templates, scene.Root(), tweens };

    void Advance(double seconds)
    {
        // Starts from zero at each call and runs whole frames, with a tolerance so that rounding
        // adds none: 0.25 s is 15 frames.
        for (double passed = 0; passed < seconds - 1e-9; passed += kFrame)
            tweens.Step(kFrame, kFrame);
    }

    // Makes the manager build the counting window for this type, so call it before the window is
    // first shown. The returned reference stays good because moving the unique_ptr does not move
    // the object. The factory can hand the window over once; a second build would get null.
    CountingTipsWindow& UseCountingTipsWindow()
    {
        pending = std::make_unique<CountingTipsWindow>();
        CountingTipsWindow& counting = *pending;
        windows.SetWindowClass(
            WindowType::TipsWindow, [this]() -> std::unique_ptr<WindowBase> { return std::move(pending); });
        return counting;
    }

    std::unique_ptr<CountingTipsWindow> pending;
};

TEST_F(UIManagerFixture, SecondShowingReusesTheWindowAndPopsInAgainFromHidden)
{
    CountingTipsWindow& window = UseCountingTipsWindow();
    const TipsWindowData data(TipsType::OnlineReward, "", "");

    windows.ShowWindow(WindowType::TipsWindow, &data);
    ASSERT_EQ(windows.FindWindow(WindowType::TipsWindow), &window);
    ASSERT_NE(window.WindowContent, nullptr);
    Advance(0.6);
    EXPECT_FLOAT_EQ(window.Root().Alpha(), 1);
    EXPECT_FLOAT_EQ(window.WindowContent->Scale().x, 1);

    windows.HideWindow(WindowType::TipsWindow);
    // The hook runs as soon as hiding starts, not when the pop-out ends.
    EXPECT_EQ(window.hides, 1);
    EXPECT_TRUE(window.Root().ActiveSelf()) << "the pop-out plays before the window goes";
    Advance(0.25);
    EXPECT_FALSE(window.Root().ActiveSelf());
    EXPECT_FLOAT_EQ(window.Root().Alpha(), 0);

    windows.ShowWindow(WindowType::TipsWindow, &data);
    EXPECT_EQ(window.inits, 1);
    EXPECT_EQ(window.dataShows, 2);
    EXPECT_EQ(window.plainShows, 0);
    EXPECT_EQ(scene.Root().ChildCount(), 1U) << "not built a second time";
    EXPECT_TRUE(window.Root().ActiveSelf());
    // The content is put back to scale 0 by the call itself, before a tween step has run.
    // Otherwise the window would flash at its old size.
    EXPECT_FLOAT_EQ(window.WindowContent->Scale().x, 0);

    Advance(0.1);
    EXPECT_GT(window.Root().Alpha(), 0);
    EXPECT_LT(window.Root().Alpha(), 1);
    Advance(0.25); // 0.35 s in: the back-out ease is past its target
    EXPECT_FLOAT_EQ(window.Root().Alpha(), 1);
    EXPECT_GT(window.WindowContent->Scale().x, 1);
    Advance(0.2);
    EXPECT_FLOAT_EQ(window.WindowContent->Scale().x, 1);
}

TEST_F(UIManagerFixture, ShowingDuringThePopOutKeepsTheWindow)
{
    windows.ShowWindow(WindowType::FameWindow);
    Advance(0.6);
    windows.HideWindow(WindowType::FameWindow);
    // Part of the way into the pop-out. Showing again must cancel it, or its end would switch the
    // window off during the longer wait that follows.
    Advance(0.1);
    windows.ShowWindow(WindowType::FameWindow);
    Advance(0.6);

    const WindowBase* window = windows.FindWindow(WindowType::FameWindow);
    EXPECT_TRUE(window->Root().ActiveSelf());
    EXPECT_FLOAT_EQ(window->Root().Alpha(), 1);
    EXPECT_FLOAT_EQ(window->WindowContent->Scale().x, 1);
}

TEST_F(UIManagerFixture, WindowsWithoutAnimationAppearAndGoAtOnce)
{
    for (WindowType type : { WindowType::LoadWindow, WindowType::GameEndWindow, WindowType::GameWinWindow }) {
        SCOPED_TRACE(WindowTypeName(type));
        windows.ShowWindow(type);
        const WindowBase* window = windows.FindWindow(type);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->Root().ActiveInHierarchy());
        EXPECT_FLOAT_EQ(window->Root().Alpha(), 1);
        EXPECT_FLOAT_EQ(window->WindowContent->Scale().x, 1);
        // No time is advanced in this loop, so full alpha and scale have to be set by the call
        // itself, and hiding has to take effect at once.
        EXPECT_FALSE(tweens.IsTweening(window->Root()));

        windows.HideWindow(type);
        EXPECT_FALSE(window->Root().ActiveSelf());
    }
}

TEST_F(UIManagerFixture, HidingANeverShownWindowOnlyLogs)
{
    // Gives the manager one open window, so the test can see that the failed hide leaves it alone.
    windows.ShowWindow(WindowType::PetWindow);
    LogCapture log;

    windows.HideWindow(WindowType::RankWindow);

    EXPECT_TRUE(log.Contains(LogLevel::Warning, "没有TypeRankWindow"));
    EXPECT_EQ(windows.FindWindow(WindowType::RankWindow), nullptr);
    EXPECT_EQ(scene.Root().ChildCount(), 1U);
    EXPECT_TRUE(windows.IsShown(WindowType::PetWindow));
    // The pop-in runs two tweens, one for the root's alpha and one for the content's scale.
    EXPECT_EQ(tweens.Count(), 2U) << "only the pet window's pop-in";
}

TEST_F(UIManagerFixture, ShownWindowComesInFrontOfTheOthers)
{
    windows.ShowWindow(WindowType::RankWindow);
    windows.ShowWindow(WindowType::WheelWindow);
    // Without the reorder RankWindow would stay at index 0, where its first showing put it. Being
    // shown again moves it to 1, in front, and WheelWindow drops to 0.
    windows.ShowWindow(WindowType::RankWindow);

    EXPECT_EQ(windows.FindWindow(WindowType::RankWindow)->Root().SiblingIndex(), 1);
    EXPECT_EQ(windows.FindWindow(WindowType::WheelWindow)->Root().SiblingIndex(), 0);
}

// Every window the game can open has a template that builds, with a panel to scale; each one
// that pops in closes from its own close button, tapped where it is drawn.
TEST_F(UIManagerFixture, EveryWindowTypeHasAWorkingTemplate)
{
    PointerInput pointer(scene);
    for (std::size_t index = 0; index < kWindowTypeNames.size(); ++index) {
        // Turns a position in the name table into a type, so the table must list the names in enum
        // order, from 0 and without gaps.
        const auto type = static_cast<WindowType>(index);
        SCOPED_TRACE(WindowTypeName(type));
        // A new capture for each type, so the error count below belongs to this window alone.
        LogCapture log;

        windows.ShowWindow(type);
        // The content grows from scale 0, so the pop-in must end before the close button is at its
        // final place and size for the tap.
        Advance(0.6);

        const WindowBase* window = windows.FindWindow(type);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Root().Name(), WindowTypeName(type));
        EXPECT_NE(window->WindowContent, nullptr);
        EXPECT_EQ(log.Count(LogLevel::Error), 0U);
        Node* close = window->Root().FindInDescendants("CloseBtn");
        if (type == WindowType::LoadWindow) {
            EXPECT_EQ(close, nullptr) << "the loading overlay cannot be dismissed";
            EXPECT_NE(window->Root().Find<Slider>("WindowContent/Progress"), nullptr);
            // Hidden by hand, since it has no close button and would otherwise stay open while the
            // next windows are tested.
            windows.HideWindow(type);
            continue;
        }
        ASSERT_NE(close, nullptr);
        // Goes through the pointer and not the button widget, so the test fails if something in
        // front covers the close button.
        pointer.Tap(close->WorldCenter());
        Advance(0.25);
        EXPECT_FALSE(window->Root().ActiveSelf());
    }
}

TEST_F(UIManagerFixture, InitRemovesTheWindowsMadeBefore)
{
    windows.ShowWindow(WindowType::ExplainWindow);
    windows.Init();
    // Children are counted after the frame has ended, which allows for nodes that are removed only
    // then. The pop-in was still running when Init was called, so a tween count of 0 shows that it
    // was cancelled.
    scene.EndFrame();

    EXPECT_EQ(windows.FindWindow(WindowType::ExplainWindow), nullptr);
    EXPECT_EQ(scene.Root().ChildCount(), 0U);
    EXPECT_EQ(tweens.Count(), 0U);
}

TEST(UIManager, MissingTemplateShowsNothingAndSaysWhich)
{
    // An empty asset folder makes the template lookup fail. The failed showing must leave neither
    // a registered window nor a half-built node in the layer, and the log must name the template
    // path.
    TempDir emptyAssets;
    TemplateLoader templates(emptyAssets.Path());
    Node layer("Windows");
    TweenManager tweens;
    UIManager windows(templates, layer, tweens);
    LogCapture log;

    windows.ShowWindow(WindowType::UpgradeWindow);

    EXPECT_EQ(windows.FindWindow(WindowType::UpgradeWindow), nullptr);
    EXPECT_EQ(layer.ChildCount(), 0U);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Prefabs/UI/Window/UpgradeWindow"));
}

} // namespace
