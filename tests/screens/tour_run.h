#pragma once

// What the tests over the whole screenshot tour share: a game whose every ad place is filled,
// and the tour run to its end.

#include "app/screenshot_recorder.h"
#include "game/tour/screenshot_tour.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <utility>

/// Options for a game with an account the simulated ad network knows, a placement for every
/// kind of ad and an ad server that fills them all: the tour draws the launch splash and every
/// window with its ad block filled.
inline TestGame::Options WithEveryAdFilled(TestGame::Options options = {})
{
    options.settings.Set("adAppID", "app");
    options.settings.Set("adAppKey", "key");
    for (const auto& [key, placement] : {std::pair {"rewardPlacementId", "r"}, {"interstitialPlacementId", "i"},
             {"bannerPlacementId", "b"}, {"nativePlacementId", "n"}, {"splashPlacementId", "s"}})
        options.settings.Set(key, placement);
    options.adServer = true;
    return options;
}

/// Starts the game and walks the whole tour, each screen handed to the recorder; fails the
/// test when the tour does not end or ends with a failure.
inline void RunTourToTheEnd(TestGame& game, ScreenshotRecorder& recorder)
{
    game.GetGame().Start();
    ScreenshotTour tour(game.Host(), game.GetGame(), recorder);
    // Bounded in game time: every step of the tour has its own limit well inside this.
    for (int frame = 0; frame < 60 * 600 && !tour.Done(); ++frame)
        game.Advance(HeadlessHost::kFrameSeconds);
    ASSERT_TRUE(tour.Done());
    EXPECT_EQ(tour.Failure(), "");
}
