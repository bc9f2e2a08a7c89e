#include "game/features/congratulations_window.h"
#include "game/features/player_grade.h"
#include "game/features/upgrade_window.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/coins_system.h"
#include "game/shell/main.h"
#include "game/shell/ui_manager.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kUpgrade = "Windows/UpgradeWindow/WindowContent/";
constexpr std::string_view kCongratulations = "Windows/CongratulationsWindow/WindowContent/";

struct Upgrades {
    Upgrades()
        : game(Options())
    {
    }
    static TestGame::Options Options()
    {
        TestGame::Options options;
        options.runStart = false;
        return options;
    }
    void Show(WindowType type, const UIEventData* data = nullptr)
    {
        game.GetGame().Windows().ShowWindow(type, data);
        game.Advance(UIManager::kScaleInSeconds + 0.1);
    }
    void Tap(std::string_view path)
    {
        Result<void> tapped = game.Tap(path);
        ASSERT_TRUE(tapped.Ok()) << tapped.GetError().message;
        game.Advance(UIManager::kScaleOutSeconds + 0.1);
    }
    [[nodiscard]] std::string TextAt(std::string_view path)
    {
        const Text* text = game.GetEngine().GetScene().Root().Find<Text>(path);
        return text ? text->GetText() : "<none>";
    }
    [[nodiscard]] bool Shown(WindowType type) { return game.GetGame().Windows().IsShown(type); }
    TestGame game;
};

TEST(UpgradeWindow, SaysTheGradeAndWhatTheNextUpgradeGives)
{
    struct Case {
        int levelsPassed;
        std::string grade;
        std::string gift;
    };
    for (const Case& c : {Case {0, "Lv.1 · 已闯过 0 关", "再闯 10 关升 Lv.2：100金币、提示x1"},
             Case {43, "Lv.5 · 已闯过 43 关", "Lv.2 的奖励待领取：100金币、提示x1"}}) {
        SCOPED_TRACE(c.levelsPassed);
        Upgrades up;
        up.game.GetGame().GetMain().levelId = c.levelsPassed;
        up.Show(WindowType::UpgradeWindow);
        EXPECT_EQ(up.TextAt(std::string(kUpgrade) + "Message"), c.grade);
        EXPECT_EQ(up.TextAt(std::string(kUpgrade) + "Hint"), c.gift);
    }
}

TEST(UpgradeWindow, ClaimingCreditsTheGiftAndTheCongratulationsWindowNamesIt)
{
    Upgrades up;
    up.game.GetGame().GetMain().levelId = 12;
    CoinsSystem& coins = up.game.GetGame().Coins();
    const int startCoins = coins.Coins();
    up.Show(WindowType::UpgradeWindow);
    EXPECT_EQ(up.TextAt(std::string(kUpgrade) + "ConfirmBtn/Label"), "领取");
    up.Tap(std::string(kUpgrade) + "ConfirmBtn");
    EXPECT_EQ(coins.Coins() - startCoins, 100);
    EXPECT_FALSE(up.Shown(WindowType::UpgradeWindow));
    ASSERT_TRUE(up.Shown(WindowType::CongratulationsWindow));
    EXPECT_EQ(up.TextAt(std::string(kCongratulations) + "ContentText"), "恭喜你获得 100金币、提示x1");
    up.Tap(std::string(kCongratulations) + "ConfirmBtn");
    EXPECT_FALSE(up.Shown(WindowType::CongratulationsWindow));

    // Claimed: the window now points at the next grade, and its button only closes it.
    up.Show(WindowType::UpgradeWindow);
    EXPECT_EQ(up.TextAt(std::string(kUpgrade) + "Hint"), "再闯 8 关升 Lv.3：150金币、提示x1");
    up.Tap(std::string(kUpgrade) + "ConfirmBtn");
    EXPECT_EQ(coins.Coins() - startCoins, 100);
    EXPECT_FALSE(up.Shown(WindowType::CongratulationsWindow));
}

TEST(CongratulationsWindow, NamesTheRewardOfEachShowingAndConfirmsWithItsRecord)
{
    Upgrades up;
    int confirmed = 0;
    CongratulationsWindowData record;
    record.reward = "30金币";
    record.confirm = [&confirmed] { ++confirmed; };
    up.Show(WindowType::CongratulationsWindow, &record);
    EXPECT_EQ(up.TextAt(std::string(kCongratulations) + "ContentText"), "恭喜你获得 30金币");
    up.Tap(std::string(kCongratulations) + "ConfirmBtn");
    EXPECT_EQ(confirmed, 1);

    // A showing without a record names nothing it was not given, and confirms nothing.
    up.Show(WindowType::CongratulationsWindow);
    EXPECT_EQ(up.TextAt(std::string(kCongratulations) + "ContentText").find("30金币"), std::string::npos);
    up.Tap(std::string(kCongratulations) + "ConfirmBtn");
    EXPECT_EQ(confirmed, 1);
}

} // namespace
