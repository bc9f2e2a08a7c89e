/*
 * Derives the grade from the levels passed and pays out each grade's gift once. The grade itself
 * is never stored; the store keeps just the highest grade claimed, and comparing the two tells
 * whether a gift is due. Claim moves that mark up by one grade per call, so several grades gained
 * at once are paid by repeated calls.
 */
#include "game/features/player_grade.h"

#include "engine/storage/key_value_store.h"
#include "game/shell/coins_system.h"

#include <algorithm>
#include <climits>

namespace {
// Every fifth grade brings more props, so the long way to it has a mark along it.
constexpr int kCoinsPerGrade = 50;
constexpr int kMilestoneEvery = 5;
constexpr int kMilestoneProps = 3;
} // namespace

PlayerGrade::PlayerGrade(KeyValueStore& store, CoinsSystem& coins, std::string tipsKey)
    : store(store)
    , coins(coins)
    , tipsKey(std::move(tipsKey))
{
}

// Grades start at 1: 0 to 9 levels give grade 1, 12 give 1 + 12 / 10 = 2. Negative counts are
// treated as 0.
int PlayerGrade::GradeOf(int levelsPassed) { return 1 + std::max(levelsPassed, 0) / kLevelsPerGrade; }

// Ranges from 1 to 10: 12 passed leaves 8, and exactly 20 leaves the full 10, since grade 3 has
// just been reached.
int PlayerGrade::LevelsToNext(int levelsPassed) { return kLevelsPerGrade - std::max(levelsPassed, 0) % kLevelsPerGrade; }

PlayerGrade::Gift PlayerGrade::GiftOf(int grade)
{
    if (grade <= 1)
        return {};
    // Grade 2 brings 100 coins and 1 prop, grade 5 brings 250 coins and 3 props.
    return {kCoinsPerGrade * grade, grade % kMilestoneEvery == 0 ? kMilestoneProps : 1};
}

std::string PlayerGrade::Describe(Gift gift)
{
    std::string text;
    if (gift.coins > 0)
        text = std::to_string(gift.coins) + "金币";
    if (gift.props > 0)
        text += (text.empty() ? "" : "、") + std::string("提示x") + std::to_string(gift.props);
    return text;
}

// The default of 1 counts grade 1 as already claimed, so the first gift due is that of grade 2.
int PlayerGrade::Claimed() const { return store.GetInt(kClaimedKey, {1, INT_MAX}, 1); }

std::optional<int> PlayerGrade::Unclaimed(int levelsPassed) const
{
    const int next = Claimed() + 1;
    if (next > GradeOf(levelsPassed))
        return std::nullopt;
    return next;
}

std::optional<PlayerGrade::Gift> PlayerGrade::Claim(int levelsPassed)
{
    const std::optional<int> grade = Unclaimed(levelsPassed);
    if (!grade)
        return std::nullopt;
    const Gift gift = GiftOf(*grade);
    // Marked before the crediting, so code that asks for the due gift while coins are added
    // already sees the next grade.
    store.SetInt(std::string(kClaimedKey), *grade);
    coins.BuyCoins(gift.coins);
    store.AddInt(tipsKey, gift.props, {0, INT_MAX});
    return gift;
}
