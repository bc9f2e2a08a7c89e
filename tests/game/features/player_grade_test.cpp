#include "game/features/player_grade.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/coins_system.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayerGrade, GradesComeEveryTenLevelsWithGiftsThatGrow)
{
    struct Case {
        int levelsPassed;
        int grade;
        int levelsToNext;
    };
    for (const Case& c : {Case {0, 1, 10}, Case {9, 1, 1}, Case {10, 2, 10}, Case {47, 5, 3}, Case {-3, 1, 10}}) {
        SCOPED_TRACE(c.levelsPassed);
        EXPECT_EQ(PlayerGrade::GradeOf(c.levelsPassed), c.grade);
        EXPECT_EQ(PlayerGrade::LevelsToNext(c.levelsPassed), c.levelsToNext);
    }
    EXPECT_EQ(PlayerGrade::GiftOf(1), PlayerGrade::Gift {}) << "a new player's grade brings nothing";
    EXPECT_EQ(PlayerGrade::GiftOf(2), (PlayerGrade::Gift {100, 1}));
    EXPECT_EQ(PlayerGrade::GiftOf(5), (PlayerGrade::Gift {250, 3})) << "every fifth grade brings more props";
    EXPECT_EQ(PlayerGrade::Describe({100, 1}), "100金币、提示x1");
    EXPECT_EQ(PlayerGrade::Describe({0, 2}), "提示x2");
}

TEST(PlayerGrade, EachGradesGiftIsCreditedOnceInOrderAndStaysClaimedAcrossARestart)
{
    TestGame::Options options;
    options.runStart = false;
    TestGame game(options);
    KeyValueStore& store = game.GetEngine().Store();
    CoinsSystem& coins = game.GetGame().Coins();
    const int startCoins = coins.Coins();
    const int startProps = store.GetInt("num_boosters_Tips");
    PlayerGrade grade(store, coins, "num_boosters_Tips");
    EXPECT_FALSE(grade.Claim(9).has_value()) << "nothing before the first upgrade";

    // Twenty-five levels passed: grades 2 and 3 wait, one claim at a time.
    EXPECT_EQ(grade.Unclaimed(25), 2);
    EXPECT_EQ(grade.Claim(25), (PlayerGrade::Gift {100, 1}));
    EXPECT_EQ(PlayerGrade(store, coins, "num_boosters_Tips").Unclaimed(25), 3) << "kept in the store";
    EXPECT_EQ(grade.Claim(25), (PlayerGrade::Gift {150, 1}));
    EXPECT_FALSE(grade.Claim(25).has_value());
    EXPECT_EQ(coins.Coins() - startCoins, 250);
    EXPECT_EQ(store.GetInt("num_boosters_Tips") - startProps, 2);

    store.SetInt(PlayerGrade::kClaimedKey, -7); // a damaged value counts as nothing claimed
    EXPECT_EQ(grade.Unclaimed(25), 2);
}

} // namespace
