/*
 * Tests the lives bar's countdown, its count and its buy button over a real lives system with a
 * hand-driven clock. Changes to the lives reach the bar at once, while the passing of time shows
 * only when a frame runs. The buy button branches on the count, opening the shop below the full 5
 * lives and showing a toast at 5. Open must run before the helpers that read or click the bar.
 */
#include "game/shell/buy_lives_bar.h"

#include "engine/scene/button.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "engine/tween/tween_manager.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono;

namespace {

/// A lives bar built from the game's template over a real lives system, with the window
/// manager and the toast it opens.
struct BuyLivesBarFixture : testing::Test {
    std::unique_ptr<KeyValueStore> store = KeyValueStore::InMemory();
    ManualWallClock clock;
    FrameLoop loop;
    GameplayConstants::Scope constants;
    LivesSystem lives { *store, clock, loop, constants.Constants() };
    TemplateLoader templates { BuildDir() / "assets" };
    Node canvas { "Canvas" };
    Node& windowLayer = canvas.AddChild("Windows");
    Node& overlay = canvas.AddChild("Overlay");
    TweenManager tweens;
    UIManager windows { templates, windowLayer, tweens };
    TipsManager tips { templates, overlay, tweens };
    // Declared after the systems it refers to, so it is destroyed before them. The bar's nodes
    // belong to the canvas and outlive it.
    std::unique_ptr<BuyLivesBar> bar;
    Node* barRoot = nullptr;

    void Open(int storedLives)
    {
        // The count is written after the lives system has been built and still reaches the bar, so
        // it need not be stored before the fixture exists.
        store->SetInt("num_lives", storedLives);
        auto tree = templates.Instantiate("Prefabs/UI/BuyLivesBar");
        ASSERT_TRUE(tree.Ok());
        // The canvas takes over the tree, and the reference it returns stays usable after the bar
        // itself is gone.
        barRoot = &canvas.AddChild(std::move(tree).Value());
        bar = std::make_unique<BuyLivesBar>(*barRoot, lives, constants.Constants(), windows, &tips);
    }

    [[nodiscard]] std::string Text(std::string_view name) const
    {
        // The helper shares its name with the widget type, so the type needs the leading colons.
        return barRoot->FindInDescendants(name)->GetWidget<::Text>()->GetText();
    }
    void Buy() const { barRoot->FindInDescendants("BuyBtn")->GetWidget<Button>()->Click(); }
};

TEST_F(BuyLivesBarFixture, FollowsTheCountdownAndShowsFullWhenItStops)
{
    Open(5);
    EXPECT_EQ(Text("timeToNextLifeText"), "<size=70>已满</size>");
    EXPECT_EQ(Text("numLivesText"), "5");

    lives.RemoveLife();
    EXPECT_EQ(Text("timeToNextLifeText"), "05:00");
    EXPECT_EQ(Text("numLivesText"), "4");

    // 300 - 61.5 leaves 238.5 s, which is 3 minutes and 58.5 seconds, shown as 03:58 with the
    // fraction dropped. Moving the clock alone changes nothing on screen until the next frame.
    clock.AdvanceSeconds(61.5);
    loop.RunFrame(1.0 / 60);
    EXPECT_EQ(Text("timeToNextLifeText"), "03:58");

    lives.RefillLives();
    EXPECT_EQ(Text("timeToNextLifeText"), "<size=70>已满</size>");
    EXPECT_EQ(Text("numLivesText"), "5");
}

TEST_F(BuyLivesBarFixture, StartsWithTheStoredLivesWhileRefilling)
{
    // The countdown already runs when the bar is built, so the bar has to show the current 125 s,
    // or 02:05, without waiting for a change.
    lives.StartCountdown(125);
    Open(2);

    EXPECT_EQ(Text("timeToNextLifeText"), "02:05");
    EXPECT_EQ(Text("numLivesText"), "2");
}

TEST_F(BuyLivesBarFixture, BuyButtonOpensTheShopWhileLivesAreMissing)
{
    Open(3);
    Buy();

    EXPECT_TRUE(windows.IsShown(WindowType::BuyLivesWindow));
    EXPECT_FALSE(tips.Playing());
}

TEST_F(BuyLivesBarFixture, BuyButtonSaysFullWhenLivesAreFull)
{
    Open(5);
    Buy();

    // No window was ever created, which says more than a window that exists but is hidden.
    EXPECT_EQ(windows.FindWindow(WindowType::BuyLivesWindow), nullptr);
    ASSERT_TRUE(tips.Playing());
    EXPECT_EQ(tips.RootNode()->Find<::Text>("TipsFather/Tips")->GetText(), "体力已满");
}

TEST_F(BuyLivesBarFixture, GoneBarIsNoLongerTold)
{
    Open(5);
    bar.reset();

    // A life is now missing, so a button still wired to the bar would open the shop, and a bar
    // still listening would show a countdown in place of the full text.
    lives.RemoveLife();
    Buy();

    EXPECT_EQ(Text("timeToNextLifeText"), "<size=70>已满</size>");
    EXPECT_FALSE(tips.Playing());
    EXPECT_EQ(windows.FindWindow(WindowType::BuyLivesWindow), nullptr);
}

TEST(BuyLivesBar, CountdownShowsMinutesAndSeconds)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are cut and not rounded, so 299.99 shows 04:59, and time below zero shows as 00:00.
    // Whole hours drop out: 3725 s is 62 minutes and 5 seconds, shown as 02:05.
    for (const Case& c : { Case { 300, "05:00" }, Case { 299.99, "04:59" }, Case { 59.5, "00:59" },
             Case { 0.4, "00:00" }, Case { -1.5, "00:00" }, Case { 3725, "02:05" } }) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(BuyLivesBar::FormatCountdown(LivesSystem::Duration(c.seconds)), c.text);
    }
}

} // namespace
