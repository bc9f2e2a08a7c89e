/*
 * Checks what the level panel shows before and after an answer is judged: the dial pulses in the
 * last seconds of the countdown, then the tapped answer gets an icon and a plate colour for its
 * verdict, and a wrong one shakes and comes back to its place. ChosenLevel takes a new game up to
 * the tap and runs no time after it, so the Advance calls of a test add up from that moment.
 * Changing one of them shifts all the checks after it.
 */
#include "game/shell/scenes_manager.h"
#include "game/song/song_manager.h"
#include "game/song/sound_item.h"
#include "tests/screens/screen_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const std::string kLevel = "Panels/MainScene/PictureScene/LevelRoot/SongLevel/";

/// The level panel of a fresh game with the first answer of the level tapped at choice.
struct ChosenLevel {
    // Uses EXPECT because gtest's fatal assertions cannot be used in a constructor. After a failed
    // one the construction goes on.
    explicit ChosenLevel(bool right)
    {
        TestGame::Options options;
        options.seed = 11;
        game = std::make_unique<TestGame>(options);
        EXPECT_TRUE(game->Tap("Panels/MainScene/HomePanel/startFillGame").Ok());
        game->Advance(0.6);
        SongManager& songs = game->GetGame().Songs();
        // The wrong choice is the item after the right one, wrapping at the end: with four items
        // and answer 3 it is item 0. It needs at least two items to be wrong at all.
        chosen = right ? songs.CurrentAnswer() : (songs.CurrentAnswer() + 1) % static_cast<int>(songs.ItemCount());
        EXPECT_TRUE(game->Tap(kLevel + "Answers/Answer" + std::to_string(chosen)).Ok());
    }
    [[nodiscard]] SongManager& Songs() const { return game->GetGame().Songs(); }
    // Looks the dial up at each call, so no reference is kept while the game advances. The level
    // must be on screen, as the result is dereferenced.
    [[nodiscard]] Node& Dial() const { return *game->GetEngine().GetScene().Find(kLevel + "TimeCutDownGroup/Dial"); }

    std::unique_ptr<TestGame> game;
    int chosen = -1;
};

TEST(VerdictScreen, TheLastSecondsOfTheCountdownPulse)
{
    ChosenLevel level(true);
    // The three samples fall 1.1, 2.1 and 2.5 seconds after the tap, which leaves 3.9, 2.9 and 2.5
    // of the five seconds: before the pulsing starts, just after a beat begins, and midway to the
    // next one.
    level.game->Advance(1.1); // "3" on the dial
    EXPECT_FLOAT_EQ(level.Dial().Scale().x, 1);
    level.game->Advance(1.0); // "2": the last three seconds
    EXPECT_GT(level.Dial().Scale().x, 1.05F);
    level.game->Advance(0.4);
    EXPECT_FLOAT_EQ(level.Dial().Scale().x, 1) << "each beat settles before the next";
}

TEST(VerdictScreen, TheChosenAnswerShowsItsVerdictWithAnIconInsideTheButton)
{
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "right" : "wrong");
        ChosenLevel level(right);
        // Judged after the five-second countdown; drawn before the flash begins.
        level.game->Advance(SongManager::kCountdownSeconds + 0.1);
        SongManager& songs = level.Songs();
        SoundItem& item = songs.Item(static_cast<std::size_t>(level.chosen));
        const auto expected = right ? SoundItem::Verdict::Right : SoundItem::Verdict::Wrong;
        ASSERT_EQ(item.ShownVerdict(), std::optional(expected));
        EXPECT_EQ(item.Shaking(), !right) << "only a wrong answer shakes";
        if (!right) {
            // After a wrong choice the right answer must stay unmarked, both in its state and in
            // its node.
            SoundItem& answer = songs.Item(static_cast<std::size_t>(songs.CurrentAnswer()));
            EXPECT_FALSE(answer.ShownVerdict().has_value()) << "the replay would be given away";
            EXPECT_FALSE(answer.RootNode()->Find("Right")->ActiveSelf());
        }

        Node& button = *item.RootNode();
        Node* icon = button.Find(right ? "Right/Icon" : "Wrong/Icon");
        ASSERT_NE(icon, nullptr);
        ASSERT_TRUE(icon->ActiveInHierarchy());
        ScreenShooter shooter;
        const Picture picture = shooter.Shoot(*level.game);
        icon->SetActive(false);
        // Only the icon was switched off and no game time has passed, so the pixels that differ
        // are the icon's.
        const Picture without = shooter.Shoot(*level.game);
        icon->SetActive(true);
        // One pixel of slack a side absorbs rounding at the button's edge.
        const PixelBox box = shooter.ToPixels(button.WorldRect()).Grown(1);
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (picture.At(x, y) != without.At(x, y))
                    ++(box.Contains(x, y) ? inside : outside);
            }
        }
        EXPECT_GT(inside, 300) << "the icon is there to be seen";
        EXPECT_EQ(outside, 0) << "the icon stays inside its button";

        // The plate's colour says it too: green for right, red for wrong.
        const PixelBox plate = shooter.ToPixels(button.WorldRect());
        // Sampled 40 pixels in from the left edge at half height, in the picture that still has
        // the icon, so this spot must stay clear of icon and label. With red at 100, green must be
        // at least 161 to count as right.
        const std::uint32_t pixel = picture.At(plate.left + 40, (plate.top + plate.bottom) / 2);
        const int red = static_cast<int>(pixel >> 24);
        const int green = static_cast<int>((pixel >> 16) & 0xFF);
        if (right)
            EXPECT_GT(green, red + 60);
        else
            EXPECT_GT(red, green + 60);

        // Gives the shake a second to end; the position is read only after that, as during the
        // shake it may be off zero.
        level.game->Advance(1.0);
        EXPECT_FALSE(item.Shaking());
        if (!right) {
            EXPECT_FLOAT_EQ(button.AnchoredPosition().x, 0) << "back in its place after the shake";
        }
    }
}

} // namespace
