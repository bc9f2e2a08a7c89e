/*
 * Plays the shell's buttons in a full test game and checks what follows: a toast, a window that
 * closes or stays, a shaking heart, a running coin count. Tap finds its button by node path and
 * moves the game on by a short step; Toast then reads the text of the playing toast. Animations
 * are waited out with Advance, by their own constants plus a margin, before their end state is
 * checked.
 */
#include "engine/scene/text.h"
#include "game/shell/buy_coins_bar.h"
#include "game/shell/buy_lives_bar.h"
#include "game/shell/coins_system.h"
#include "game/shell/lives_system.h"
#include "game/ads/puzzle_ad_manager.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives an empty string while no toast plays, so a Case that names no toast matches through its
// default empty view.
std::string Toast(TestGame& game)
{
    TipsManager& tips = game.GetGame().Tips();
    return tips.Playing() ? tips.RootNode()->FindInDescendants("Tips")->GetWidget<Text>()->GetText() : "";
}

// A failed ASSERT_TRUE leaves only this helper; the calling test still goes on to its own checks.
void Tap(TestGame& game, const std::string& path)
{
    Result<void> tapped = game.Tap(path);
    ASSERT_TRUE(tapped.Ok()) << tapped.GetError().message;
    game.Advance(0.05);
}

TEST(ButtonFeedback, ConfirmButtonsCloseTheirWindowAndFeatureButtonsKeepItOpen)
{
    struct Case {
        WindowType type;
        const char* button;
        bool closes; // otherwise the window stays
        std::string_view toast = {};
    };
    const Case cases[] = {
        {WindowType::FameWindow, "WindowContent/ConfirmBtn", true},
        {WindowType::PetWindow, "WindowContent/ConfirmBtn", true},
        {WindowType::ExplainWindow, "WindowContent/ConfirmBtn", true},
        {WindowType::UpgradeWindow, "WindowContent/ConfirmBtn", true},
        {WindowType::CongratulationsWindow, "WindowContent/ConfirmBtn", true},
        {WindowType::GameEndWindow, "WindowContent/ConfirmBtn", true},
        // No video is ready at once: the ad policy says so; the category in force is already
        // chosen.
        {WindowType::WheelWindow, "WindowContent/SpinBtn", false, PuzzleADManager::kNotReadyToast},
        {WindowType::SongTypeWindow, "WindowContent/Type0", false},
    };
    for (const Case& c : cases) {
        const std::string name(WindowTypeName(c.type));
        SCOPED_TRACE(name);
        // A new game for each case keeps the windows and toasts of one case out of the next.
        TestGame game;
        UIManager& windows = game.GetGame().Windows();
        windows.ShowWindow(c.type);
        // The window scales in first, so the tap waits until that is over.
        game.Advance(UIManager::kScaleInSeconds + 0.1);
        Tap(game, "Windows/" + name + "/" + c.button);
        // Read before the longer wait below, because a toast ends by itself.
        EXPECT_EQ(Toast(game), c.toast);
        game.Advance(UIManager::kScaleOutSeconds + 0.1);
        EXPECT_EQ(windows.IsShown(c.type), !c.closes);
    }
}

TEST(ButtonFeedback, TopBarPlusSaysTheFeatureIsToComeAndTheUpgradeButtonOpensTheGrades)
{
    TestGame game;
    const int coins = game.GetGame().Coins().Coins();
    Tap(game, "TopBar/BuyCoinsBar/BuyBtn");
    EXPECT_EQ(Toast(game), TipsManager::kComingSoon);
    EXPECT_EQ(game.GetGame().Coins().Coins(), coins);

    // A second game, so that the toast of the first tap plays no part. Both games begin with the
    // same balance, which lets coins from the first serve as the expected value here.
    TestGame upgrades;
    Tap(upgrades, "Panels/MainScene/HomePanel/Buttons/UpgradeButton");
    EXPECT_TRUE(upgrades.GetGame().Windows().IsShown(WindowType::UpgradeWindow));
    EXPECT_EQ(upgrades.GetGame().Coins().Coins(), coins) << "opening the grades gives nothing by itself";
}

TEST(TopBar, ALostLifeDropsTheCountAtOnceAndShakesTheHeart)
{
    TestGame game;
    BuyLivesBar* bar = game.GetGame().LivesBar();
    ASSERT_NE(bar, nullptr);
    Node* digit = game.GetEngine().GetScene().Find("TopBar/BuyLivesBar/numLivesText");
    ASSERT_NE(digit, nullptr);
    const int lives = game.GetGame().Lives().Lives();
    ASSERT_GT(lives, 0);
    EXPECT_FALSE(bar->HeartShaking());

    // No Advance stands between this call and the two checks, so the digit and the shake must
    // change within RemoveLife itself.
    game.GetGame().Lives().RemoveLife();
    EXPECT_EQ(digit->GetWidget<Text>()->GetText(), std::to_string(lives - 1)) << "no wait for the countdown's tick";
    EXPECT_TRUE(bar->HeartShaking());
    // Length of one half swing times their number gives the whole shake.
    game.Advance(BuyLivesBar::kShakeHalfSwing * BuyLivesBar::kShakeHalfSwings + 0.1);
    EXPECT_FALSE(bar->HeartShaking());
    EXPECT_FLOAT_EQ(digit->Rotation(), 0) << "the shake ends upright";

    game.GetGame().Lives().AddLife();
    EXPECT_FALSE(bar->HeartShaking()) << "a life gained does not shake";
}

TEST(TopBar, TheCoinCounterCountsToANewBalance)
{
    TestGame game;
    BuyCoinsBar* bar = game.GetGame().CoinsBar();
    ASSERT_NE(bar, nullptr);
    CoinsSystem& coins = game.GetGame().Coins();
    // Tops the balance up to exactly 1000, whatever it was; at 1000 already, this buys 0.
    coins.BuyCoins(1000 - coins.Coins());
    game.Advance(BuyCoinsBar::kCountSeconds + 0.1);
    ASSERT_EQ(bar->ShownCoins(), 1000);

    coins.SpendCoins(300);
    EXPECT_EQ(bar->ShownCoins(), 1000) << "the count starts from what was shown";
    // Halfway through, the counter must lie strictly between the new balance, 700, and the old
    // one, 1000.
    game.Advance(BuyCoinsBar::kCountSeconds / 2);
    EXPECT_LT(bar->ShownCoins(), 1000);
    EXPECT_GT(bar->ShownCoins(), 700);
    game.Advance(BuyCoinsBar::kCountSeconds / 2 + 0.1);
    EXPECT_EQ(bar->ShownCoins(), 700);
    EXPECT_EQ(game.GetEngine().GetScene().Find("TopBar/BuyCoinsBar/numCoinsText")->GetWidget<Text>()->GetText(), "700");
}

} // namespace
