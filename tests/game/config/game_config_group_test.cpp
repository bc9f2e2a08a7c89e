/*
 * Builds groups of configs from label and ratio pairs and checks which one a user gets. A draw is
 * matched against the running sum of the ratios, while a stored label that names a bucket bypasses
 * the draw. Generators with fixed seeds make the random cases repeatable.
 */
#include "game/config/game_config_group.h"
#include "game/config/idiom_config.h"

#include <gtest/gtest.h>

namespace {

// The order of the pairs is kept and matters, because draws are matched against running sums.
GameConfigGroup<IdiomConfig> Buckets(std::vector<std::pair<std::string, int>> labelsAndRatios)
{
    GameConfigGroup<IdiomConfig> group;
    for (auto& [label, ratio] : labelsAndRatios) {
        IdiomConfig record;
        record.userLabel = label;
        record.labelRatio = ratio;
        group.configs.push_back(record);
    }
    return group;
}

TEST(GameConfigGroup, DrawsPickTheBucketByRunningRatios)
{
    struct Case {
        std::vector<std::pair<std::string, int>> buckets;
        int draw;
        const char* expected;
    };
    // split gives A the draws 0 to 29 and B 30 to 99. under adds up to only 50, so draws from 50
    // on pass every bucket and fall back to the first, as they do when all ratios are 0.
    const std::vector<std::pair<std::string, int>> split {{"A", 30}, {"B", 70}};
    const std::vector<std::pair<std::string, int>> under {{"A", 20}, {"B", 30}};
    for (const Case& c : {Case {split, 0, "A"}, Case {split, 29, "A"}, Case {split, 30, "B"}, Case {split, 99, "B"},
             Case {under, 19, "A"}, Case {under, 20, "B"}, Case {under, 49, "B"}, Case {under, 50, "A"},
             Case {under, 99, "A"}, Case {{{"A", 0}, {"B", 0}}, 0, "A"}}) {
        SCOPED_TRACE(testing::Message() << "draw " << c.draw << " over " << c.buckets.size() << " buckets");
        EXPECT_EQ(Buckets(c.buckets).FindByDraw(c.draw).userLabel, c.expected);
    }
}

TEST(GameConfigGroup, AStoredLabelKeepsItsBucketWithoutADraw)
{
    struct Case {
        const char* stored;
        std::vector<std::pair<std::string, int>> buckets;
        bool draws;
    };
    // A stored label wins even when its ratio is 0. Matching is case-sensitive, so "b" draws like
    // an unknown or empty label.
    for (const Case& c : {Case {"B", {{"A", 100}, {"B", 0}}, false}, Case {"A", {{"A", 0}, {"B", 100}}, false},
             Case {"b", {{"A", 50}, {"B", 50}}, true}, Case {"Gone", {{"A", 30}, {"B", 70}}, true},
             Case {"", {{"A", 30}, {"B", 70}}, true}}) {
        SCOPED_TRACE(c.stored);
        const GameConfigGroup<IdiomConfig> group = Buckets(c.buckets);
        Random random(42);
        // With the same seed, replay predicts the draw, or shows by an equal next number that none
        // was taken.
        Random replay(42);
        const IdiomConfig& chosen = group.GetConfigByLabel(c.stored, random);
        if (c.draws) {
            EXPECT_EQ(chosen.userLabel, group.FindByDraw(replay.Range(0, 100)).userLabel);
        } else {
            EXPECT_EQ(chosen.userLabel, c.stored);
            EXPECT_EQ(random.Next(), replay.Next()) << "a stored label must not use up a draw";
        }
    }
}

TEST(GameConfigGroup, FreshUsersSplitByTheRatios)
{
    const GameConfigGroup<IdiomConfig> group = Buckets({{"A", 30}, {"B", 70}});
    Random random(7);
    int first = 0;
    constexpr int kUsers = 4000;
    for (int i = 0; i < kUsers; ++i)
        first += group.GetConfigByLabel("", random).userLabel == "A" ? 1 : 0;
    // For 4000 users at 30 percent the standard deviation is about 0.007, so the tolerance is
    // roughly four of them.
    EXPECT_NEAR(static_cast<double>(first) / kUsers, 0.30, 0.03);
}

} // namespace
