/*
 * Takes whole screenshots of a headless game a second of game time apart and counts the pixels
 * that differ. With the focus the count must be in the thousands; without it both the picture and
 * the scene's version must stay the same; with the focus back the picture must move again. The
 * launch scene and the home panel go through the same steps.
 */
#include "tests/screens/screen_fixture.h"

#include <gtest/gtest.h>

namespace {

// Walks the length of a, so b must hold at least as many pixels; pictures from one shooter do.
int DifferentPixels(const Picture& a, const Picture& b)
{
    int different = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        different += a.pixels[i] != b.pixels[i] ? 1 : 0;
    return different;
}

TEST(IdleMotion, TheLaunchSceneAndTheHomePanelMoveInFrontAndStandStillInTheBackground)
{
    for (const bool mainScene : {false, true}) {
        SCOPED_TRACE(mainScene ? "home panel" : "launch scene");
        TestGame::Options options;
        options.enterMainScene = mainScene;
        TestGame game(options);
        game.Advance(0.6);
        ScreenShooter shooter;
        const Picture before = shooter.Shoot(game);
        game.Advance(1.0);
        EXPECT_GT(DifferentPixels(before, shooter.Shoot(game)), 2000) << "a second later the screen has moved";

        game.GetEngine().NotifyFocus(false);
        // This frame runs before the reference is taken, so whatever the focus change does to the
        // scene is already in version and resting.
        game.Advance(HeadlessHost::kFrameSeconds);
        const std::uint64_t version = game.GetEngine().GetScene().Version();
        const Picture resting = shooter.Shoot(game);
        game.Advance(1.0);
        EXPECT_EQ(game.GetEngine().GetScene().Version(), version) << "nothing changed, nothing to draw";
        EXPECT_EQ(DifferentPixels(resting, shooter.Shoot(game)), 0);

        game.GetEngine().NotifyFocus(true);
        game.Advance(0.5);
        EXPECT_GT(DifferentPixels(resting, shooter.Shoot(game)), 2000) << "back in front it moves again";
    }
}

} // namespace
