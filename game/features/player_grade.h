#pragma once

#include <optional>
#include <string>
#include <string_view>

class CoinsSystem;
class KeyValueStore;

/// The player's grade, one more for every ten levels passed, and the gift each grade brings
/// (coins and hint props), claimed once in the upgrade window.
class PlayerGrade {
public:
    struct Gift {
        int coins = 0;
        int props = 0;
        bool operator==(const Gift&) const = default;
    };

    static constexpr int kLevelsPerGrade = 10;
    /// The highest grade whose gift was claimed; a new player starts at grade 1, which has none.
    static constexpr std::string_view kClaimedKey = "Upgrade_ClaimedGrade";

    /// store, coins outlive this; tipsKey names the stored count of hint props.
    PlayerGrade(KeyValueStore& store, CoinsSystem& coins, std::string tipsKey);

    [[nodiscard]] static int GradeOf(int levelsPassed);
    /// Levels still to pass before the next grade.
    [[nodiscard]] static int LevelsToNext(int levelsPassed);
    [[nodiscard]] static Gift GiftOf(int grade);
    /// "100金币、提示x1".
    [[nodiscard]] static std::string Describe(Gift gift);

    [[nodiscard]] int Claimed() const;
    /// The lowest grade reached whose gift is still to claim; absent when none is.
    [[nodiscard]] std::optional<int> Unclaimed(int levelsPassed) const;
    /// Credits the gift of the lowest unclaimed grade and marks it claimed; absent when none
    /// was due.
    std::optional<Gift> Claim(int levelsPassed);

private:
    KeyValueStore& store;
    CoinsSystem& coins;
    std::string tipsKey;
};
