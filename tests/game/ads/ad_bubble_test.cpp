#include "game/ads/ad_bubble_manager.h"
#include "engine/scene/image.h"
#include "game/features/game_win_window.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/ui_manager.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const std::string kLevelPanel = "Panels/MainScene/PictureScene/";
const std::string kBubble = kLevelPanel + "AdBubble/ADBubble";
const std::string kNextButton = "Windows/GameWinWindow/WindowContent/Next";

/// A game on its level panel, passing levels through the result window's next-level button.
struct LevelPanel {
    LevelPanel()
    {
        Result<void> opened = game.Tap("Panels/MainScene/HomePanel/startFillGame");
        EXPECT_TRUE(opened.Ok()) << opened.GetError().message;
        EXPECT_TRUE(game.GetGame().Scenes().LevelPanelOpen());
    }
    void PassLevel()
    {
        GameWinWindowData data;
        data.songName = "歌";
        game.GetGame().Windows().ShowWindow(WindowType::GameWinWindow, &data);
        game.Advance(0.2);
        Result<void> next = game.Tap(kNextButton);
        ASSERT_TRUE(next.Ok()) << next.GetError().message;
        game.Advance(0.5);
    }
    [[nodiscard]] ADBubbleManager& Bubbles() { return game.GetGame().AdBubbles(); }
    [[nodiscard]] Node& BubbleNode() { return *Bubbles().Bubble()->Root(); }

    TestGame game;
};

} // namespace

TEST(ADBubbleManager, AppearsAtTheThirdLevelStartAfterTheNextButtonAndStaysUntilTapped)
{
    LevelPanel panel;
    ADBubbleManager& bubbles = panel.Bubbles();
    ASSERT_NE(bubbles.Bubble(), nullptr) << "built on the level screen at start";
    for (int pass = 1; pass <= 2; ++pass) {
        panel.PassLevel();
        EXPECT_FALSE(bubbles.Visible()) << "pass " << pass;
        EXPECT_EQ(bubbles.Times(), pass);
    }
    // Leaving the level and coming back replays it without the next-level button: not counted.
    ASSERT_TRUE(panel.game.Tap(kLevelPanel + "Home").Ok());
    ASSERT_TRUE(panel.game.Tap("Panels/MainScene/HomePanel/startFillGame").Ok());
    EXPECT_EQ(bubbles.Times(), 2);

    panel.PassLevel();
    ASSERT_TRUE(bubbles.Visible());
    Node& bubble = panel.BubbleNode();
    EXPECT_TRUE(bubble.ActiveInHierarchy());
    // It shows its type's picture in its type's tint.
    const AdBubbleType type = bubbles.Bubble()->Type();
    EXPECT_TRUE(bubble.Find(AdBubbleTypeName(type))->ActiveSelf());
    EXPECT_FALSE(bubble.Find(AdBubbleTypeName(type == AdBubbleType::gold ? AdBubbleType::lives : AdBubbleType::gold))->ActiveSelf());
    EXPECT_EQ(bubble.Find<Image>("frame")->GetColor(), ADBubble::Colors[static_cast<std::size_t>(type)]);

    // While it is up, level starts are not counted and it keeps drifting.
    panel.PassLevel();
    panel.PassLevel();
    EXPECT_EQ(bubbles.Times(), 3);
    EXPECT_TRUE(bubbles.Visible());

    // A tap opens the reward window for its type and dismisses it; three more starts bring it back.
    ASSERT_TRUE(panel.game.Tap(kBubble).Ok());
    EXPECT_TRUE(panel.game.GetGame().Windows().IsShown(WindowType::AdBubbleWindow));
    EXPECT_FALSE(bubbles.Visible());
    EXPECT_FALSE(bubble.ActiveSelf());
    EXPECT_EQ(bubbles.Times(), 0);
    panel.game.GetGame().Windows().HideWindow(WindowType::AdBubbleWindow);
    panel.game.Advance(0.5);
    panel.PassLevel();
    panel.PassLevel();
    EXPECT_FALSE(bubbles.Visible());
    panel.PassLevel();
    EXPECT_TRUE(bubbles.Visible());
}

TEST(ADBubbleManager, DriftsInsideTheBoxOfItsAnchors)
{
    LevelPanel panel;
    ADBubbleManager& bubbles = panel.Bubbles();
    panel.game.GetGame().Constants().nextLevel = false;
    for (int start = 0; start < 3; ++start)
        bubbles.ShowBubble();
    ASSERT_TRUE(bubbles.Visible());
    ASSERT_LT(bubbles.xmin, bubbles.xmax);
    ASSERT_LT(bubbles.ymin, bubbles.ymax);
    Node& bubble = panel.BubbleNode();
    const Vec2 start = bubble.AnchoredPosition();
    int turns = 0;
    float travelled = 0;
    Vec2 last = start;
    for (int frame = 0; frame < 60 * 30; ++frame) {
        const Vec2 dir = bubbles.dir;
        panel.game.Advance(HeadlessHost::kFrameSeconds);
        const Vec2 at = bubble.AnchoredPosition();
        ASSERT_GE(at.x, bubbles.xmin);
        ASSERT_LE(at.x, bubbles.xmax);
        ASSERT_GE(at.y, bubbles.ymin);
        ASSERT_LE(at.y, bubbles.ymax);
        if (!(bubbles.dir == dir))
            ++turns;
        travelled += std::hypot(at.x - last.x, at.y - last.y);
        last = at;
    }
    EXPECT_GT(turns, 2) << "it turns at the edges";
    // speed × 10 canvas units a second, less the frames spent turning.
    EXPECT_GT(travelled, 0.8F * ADBubbleManager::kSpeed * ADBubbleManager::kStepScale * 30);

    // A step that would leave the box turns the bubble and leaves it where it is that frame.
    const Vec2 edge {bubbles.xmax - 0.5F, (bubbles.ymin + bubbles.ymax) / 2};
    bubble.SetAnchoredPosition(edge);
    bubbles.dir = {1, 0};
    panel.game.Advance(HeadlessHost::kFrameSeconds);
    EXPECT_EQ(bubble.AnchoredPosition(), edge);
    EXPECT_FALSE(bubbles.dir == (Vec2 {1, 0}));
}

TEST(ADBubbleManager, DirectionsAreDrawnFromTheirRanges)
{
    LevelPanel panel;
    ADBubbleManager& bubbles = panel.Bubbles();
    bool negativeX = false;
    bool positiveY = false;
    for (int draw = 0; draw < 200; ++draw) {
        bubbles.ChangeState();
        const float a = std::abs(bubbles.dir.x);
        const float b = std::abs(bubbles.dir.y);
        ASSERT_TRUE(a >= 1 && a <= 9 && a == std::floor(a)) << a;
        ASSERT_TRUE(b >= 2 && b <= 10 && b == std::floor(b)) << b;
        negativeX = negativeX || bubbles.dir.x < 0;
        positiveY = positiveY || bubbles.dir.y > 0;
    }
    EXPECT_TRUE(negativeX && positiveY) << "either sign on either axis";
}

TEST(ADBubbleManager, ComesBackOnAMainSceneBuiltAnew)
{
    LevelPanel panel;
    ADBubbleManager& bubbles = panel.Bubbles();
    for (int start = 0; start < 3; ++start)
        bubbles.ShowBubble();
    ASSERT_TRUE(bubbles.Visible());

    // The player goes back to the launch scene and in again: the level screen is a new one.
    ScenesManager& scenes = panel.game.GetGame().Scenes();
    scenes.LoadScene(ScenesManager::kHomeScene);
    panel.game.Advance(0.5);
    ASSERT_EQ(scenes.ActiveScene(), ScenesManager::kHomeScene);
    panel.game.Advance(2);
    EXPECT_EQ(bubbles.Bubble(), nullptr);
    panel.game.EnterMainScene();
    panel.game.Advance(1);
    EXPECT_FALSE(bubbles.Visible());

    // Still owed to the player: the next level start brings it up on the new level screen.
    bubbles.ShowBubble();
    ASSERT_TRUE(bubbles.Visible());
    EXPECT_TRUE(panel.game.GetEngine().GetScene().Find(kBubble)->ActiveSelf());
    panel.game.Advance(1);
    ASSERT_TRUE(panel.game.Tap("Panels/MainScene/HomePanel/startFillGame").Ok());
    ASSERT_TRUE(panel.game.Tap(kBubble).Ok());
    EXPECT_TRUE(panel.game.GetGame().Windows().IsShown(WindowType::AdBubbleWindow));
}
