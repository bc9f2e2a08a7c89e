/*
 * Opens the tips window through the window manager and checks which of its panels is active for a
 * given tip, and how its buttons close it. The fixture supplies what the window reaches for:
 * gameplay hooks with a reachability flag, a window layer and a toast manager on an overlay. Show
 * opens a tip and waits for the pop-in to end. The tests then click buttons directly on their
 * widgets and advance the tweens, because a closing window stays shown until its pop-out is over.
 */
#include "game/shell/tips_window.h"

#include "engine/scene/button.h"
#include "engine/scene/node.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

constexpr double kFrame = 1.0 / 60;

/// Reachability as a test sets it; the audio switches do nothing.
class FakeHooks final : public GameplayHooks {
public:
    [[nodiscard]] bool NoMuteAD() const override { return false; }
    [[nodiscard]] bool InternetReachable() const override { return reachable; }
    void SetBackgroundMusicVolume(bool) override { }
    void SetBackgroundMusicMute(bool) override { }
    void SetSongVolume(bool) override { }
    void SetSongPause(bool) override { }
    void PlatformAVAudioSession(bool) override { }
    // Starts offline, so the first click on reconnect is refused until a test sets this.
    bool reachable = false;
};

/// The tips window from the game's template, with the toast overlay above the windows.
struct TipsWindowFixture : testing::Test {
    TipsWindowFixture() { constants.Constants().SetHooks(&hooks); }
    // Runs before the members are destroyed, so the constants do not keep a pointer to hooks that
    // are gone.
    ~TipsWindowFixture() override { constants.Constants().SetHooks(nullptr); }

    GameplayConstants::Scope constants;
    FakeHooks hooks;
    TemplateLoader templates { BuildDir() / "assets" };
    Node root { "Canvas" };
    Node& windowLayer = root.AddChild("Windows");
    Node& overlay = root.AddChild("Overlay");
    TweenManager tweens;
    UIManager windows { templates, windowLayer, tweens };
    // Not passed to the window manager: the tips window finds it on its own, as the toast in the
    // reconnect test shows.
    TipsManager tips { templates, overlay, tweens };

    TipsWindow& Show(TipsType type)
    {
        // Lives only until this function returns, while tests read the window's data afterwards,
        // so the window must not hold on to this object's address.
        const TipsWindowData data(type, "content", "expl");
        windows.ShowWindow(WindowType::TipsWindow, &data);
        auto* window = dynamic_cast<TipsWindow*>(windows.FindWindow(WindowType::TipsWindow));
        EXPECT_NE(window, nullptr) << "the tips window runs its own class";
        // Long enough for the pop-in to finish, so the tests start from a window at rest.
        Advance(0.6);
        return *window;
    }

    void Advance(double seconds)
    {
        for (double passed = 0; passed < seconds - 1e-9; passed += kFrame)
            tweens.Step(kFrame, kFrame);
    }

    static void Click(Node* node)
    {
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetWidget<Button>(), nullptr);
        node->GetWidget<Button>()->Click();
    }

    // Counts panels by their own active flag, so the result does not depend on whether the window
    // itself is shown.
    [[nodiscard]] static int ActivePanels(const TipsWindow& window)
    {
        int active = 0;
        for (const Node* panel : window.TipsContents)
            active += panel->ActiveSelf() ? 1 : 0;
        return active;
    }
};

TEST_F(TipsWindowFixture, TipWithoutAPanelShowsAnEmptyWindowThatCloses)
{
    TipsWindow& window = Show(TipsType::OnlineReward);

    EXPECT_EQ(window.curType, TipsType::OnlineReward);
    EXPECT_EQ(window.tipsWindowData.content, "content");
    // The panels are registered, so the count of zero below means that none was chosen, not that
    // none was found.
    ASSERT_EQ(window.TipsDictionary.count("NetError"), 1U);
    EXPECT_EQ(ActivePanels(window), 0);

    Click(window.CloseBtn);
    // Covers the pop-out, after which the window counts as hidden.
    Advance(0.25);
    EXPECT_FALSE(windows.IsShown(WindowType::TipsWindow));
}

TEST_F(TipsWindowFixture, NetworkErrorPanelAndItsReconnectButton)
{
    TipsWindow& window = Show(TipsType::NetError);
    Node* panel = window.TipsDictionary.at("NetError");
    EXPECT_TRUE(panel->ActiveInHierarchy());
    EXPECT_EQ(ActivePanels(window), 1);

    // Still offline: the window stays and says why.
    Click(window.ReconnectionBtn);
    // The same wait that lets a closing window disappear, so a window still shown afterwards was
    // not closing.
    Advance(0.25);
    EXPECT_TRUE(windows.IsShown(WindowType::TipsWindow));
    ASSERT_TRUE(tips.Playing());
    EXPECT_EQ(tips.RootNode()->Find<Text>("TipsFather/Tips")->GetText(), "请检查网络连接");

    hooks.reachable = true;
    Click(window.ReconnectionBtn);
    // The panel goes off at the click itself, before a tween has moved, while the window needs its
    // pop-out first.
    EXPECT_FALSE(panel->ActiveSelf());
    Advance(0.25);
    EXPECT_FALSE(windows.IsShown(WindowType::TipsWindow));
}

TEST_F(TipsWindowFixture, ShowingAnotherTipHidesThePanelOfTheLastOne)
{
    TipsWindow& window = Show(TipsType::NetError);
    // Shows the same window object again, so the reference above stays valid. This tip has no
    // panel, and a count of zero means the network panel was switched off.
    Show(TipsType::ExamWin);

    EXPECT_EQ(ActivePanels(window), 0);
}

TEST_F(TipsWindowFixture, RecordOfAnotherWindowShowsNoPanel)
{
    struct OtherRecord : UIEventData { };
    const OtherRecord other;
    Show(TipsType::NetError);

    // The record is of a type the tips window does not know. It must recognise that, drop the
    // panel left from the earlier tip and still open.
    windows.ShowWindow(WindowType::TipsWindow, &other);

    const auto& window = dynamic_cast<const TipsWindow&>(*windows.FindWindow(WindowType::TipsWindow));
    EXPECT_EQ(ActivePanels(window), 0);
    EXPECT_TRUE(windows.IsShown(WindowType::TipsWindow));
}

} // namespace
