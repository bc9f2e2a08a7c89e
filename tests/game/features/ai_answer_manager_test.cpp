/*
 * Runs AIAnswerManager over a bare node tree and steps its tweens by hand, so time passes only
 * when a test advances it. Competitors holds the scene and its services, and its consistency check
 * compares the manager's list of shown heads with the contents of the containers. A round goes
 * from CreatAnswer through an optional ChangeAnswer to AnswerEnd, and the tests check the state
 * after each of these. Randomness comes from a seed, so the tests that need variety loop over many
 * seeds and remain repeatable.
 */
#include "game/features/ai_answer_manager.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/image.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr double kFrame = 1.0 / 60;
// Each name joins an answer, One to Three, with a side, 0 or 1, matching the two arguments of
// Container().
constexpr std::array<const char*, 6> kContainers {"One0", "One1", "Two0", "Two1", "Three0", "Three1"};

/// The competitors over a root with the given containers, tweens stepped by hand.
struct Competitors {
    // The containers are added before the manager is built and initialised, so that it can find
    // them. A test passes a shorter list to leave some out.
    explicit Competitors(std::uint64_t seed, std::vector<const char*> containers = {kContainers.begin(), kContainers.end()})
        : random(seed)
    {
        for (const char* name : containers)
            root.AddChild(name);
        manager = std::make_unique<AIAnswerManager>(
            root, AIAnswerManager::Services {templates, tweens, random}, AIAnswerManager::DefaultPictures());
        manager->Init();
    }
    void Advance(double seconds)
    {
        // The small margin absorbs rounding: sixty steps of 1/60 may add up to slightly less than
        // 1, and without it a further frame would run.
        for (double t = 0; t < seconds - 1e-9; t += kFrame)
            tweens.Step(kFrame, kFrame);
    }
    /// Every head shown stands in the container its place names, which holds it once; the
    /// first ones there are drawn side by side and, once they have arrived (settled), the rest
    /// are counted on the container's badge.
    void ExpectConsistent(bool settled = true) const
    {
        // Checks the link from both ends: the head's place leads to a container, and that
        // container lists the head once and is the parent of its node.
        for (const AIItem* head : manager->Shown()) {
            const AIContainer* container = manager->Container(head->posX, head->posY);
            ASSERT_NE(container, nullptr);
            const auto& heads = container->Heads();
            EXPECT_EQ(std::count(heads.begin(), heads.end(), head), 1);
            EXPECT_EQ(head->node.Get()->Parent(), container->GetNode());
            const auto place = static_cast<std::size_t>(std::find(heads.begin(), heads.end(), head) - heads.begin());
            // While heads are still moving, all of them must be active whatever their place. Once
            // settled, only the first kShownHeads may be.
            EXPECT_EQ(head->node.Get()->ActiveSelf(), !settled || place < AIContainer::kShownHeads);
        }
        for (int answer = 0; answer < AIAnswerManager::kAnswers; ++answer) {
            for (int side = 0; side < 2; ++side) {
                // A container left out of the scene gives null and is skipped.
                if (const AIContainer* container = manager->Container(answer, side)) {
                    const std::size_t count = container->Heads().size();
                    EXPECT_LE(count, container->Capacity());
                    if (settled) {
                        // One head more than kShownHeads reads "+1"; at that number or below the
                        // badge is empty.
                        EXPECT_EQ(container->BadgeText(),
                            count > AIContainer::kShownHeads ? "+" + std::to_string(count - AIContainer::kShownHeads)
                                                             : "");
                    }
                }
            }
        }
    }

    // The manager is declared last, so it is created after the members it is given and destroyed
    // before them.
    TemplateLoader templates {BuildDir() / "assets"};
    TweenManager tweens;
    Random random;
    Node root {"AIAnswerManager"};
    std::unique_ptr<AIAnswerManager> manager;
};

TEST(AIAnswerManager, ThreeToFiveHeadsWithDifferentPicturesGatherAndHalfTheLevelsHintTheAnswer)
{
    std::set<std::size_t> counts;
    int hinted = 0;
    constexpr int kLevels = 60;
    for (int level = 0; level < kLevels; ++level) {
        // A new seed per level gives varied rounds that are the same on every run.
        Competitors c(static_cast<std::uint64_t>(level) + 1);
        ASSERT_EQ(c.manager->PoolSize(), AIAnswerManager::kPoolSize);
        const int right = level % 3;
        c.manager->CreatAnswer(right);
        const auto& shown = c.manager->Shown();
        counts.insert(shown.size());
        ASSERT_GE(shown.size(), 3U);
        ASSERT_LE(shown.size(), 5U);
        std::set<std::string> pictures;
        // The text on a head stands for its picture, so a repeated one would make the set smaller
        // than the list.
        for (const AIItem* head : shown)
            pictures.insert(head->initial->GetText());
        EXPECT_EQ(pictures.size(), shown.size()) << "no two heads share a picture";
        // The containers must agree with the list at once, before any tween has run; the full
        // check follows after a second of movement.
        c.ExpectConsistent(false);
        if (c.manager->HintsTheAnswer()) {
            ++hinted;
            // The first half goes to the right answer, the first two of them to its side [0].
            const auto firstHalf = (shown.size() + 1) / 2;
            for (std::size_t i = 0; i < firstHalf; ++i) {
                EXPECT_EQ(shown[i]->posX, right);
                EXPECT_EQ(shown[i]->posY, i < 2 ? 0 : 1);
            }
        }
        c.Advance(1);
        c.ExpectConsistent();
    }
    EXPECT_EQ(counts, (std::set<std::size_t> {3, 4, 5}));
    // The bounds are loose, more than 15 and fewer than 45 of the 60 levels, since only the rough
    // share matters.
    EXPECT_GT(hinted, kLevels / 4);
    EXPECT_LT(hinted, kLevels * 3 / 4) << "about half the levels";
}

TEST(AIAnswerManager, HeadsFanOutFromTheirAnswerAlongTheCurve)
{
    Competitors c(5);
    c.manager->CreatAnswer(1);
    // Goes a little past the length of the move, so the heads have reached their final positions.
    c.Advance(AIContainer::kMoveSeconds + 0.1);
    for (int answer = 0; answer < AIAnswerManager::kAnswers; ++answer) {
        for (int side = 0; side < 2; ++side) {
            const AIContainer& container = *c.manager->Container(answer, side);
            const auto& heads = container.Heads();
            for (std::size_t i = 0; i < heads.size(); ++i) {
                // The places divide the curve evenly and the last head is at its end: two heads
                // stand at 0.5 and 1. An empty container skips the loop, so there is no division
                // by zero.
                const float v = static_cast<float>(i + 1) / static_cast<float>(heads.size());
                const Node& node = *heads[i]->node.Get();
                EXPECT_FLOAT_EQ(node.AnchoredPosition().x, container.GetPosition(v));
                EXPECT_FLOAT_EQ(node.AnchoredPosition().y, 0);
                EXPECT_FLOAT_EQ(node.Scale().x, container.GetScale(v));
                // Side [0] fans to the left of its answer, side [1] to the right.
                EXPECT_EQ(node.AnchoredPosition().x < 0, side == 0);
            }
        }
    }
}

TEST(AIAnswerManager, OneOrTwoHeadsChangeToAnotherAnswerAndTheRoundEndsClean)
{
    std::set<int> changedCounts;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        Competitors c(seed);
        c.manager->CreatAnswer(0);
        // Lets the heads gather first, so that the change starts from a settled round.
        c.Advance(3);
        std::vector<int> before;
        for (const AIItem* head : c.manager->Shown())
            before.push_back(head->posX);
        c.manager->ChangeAnswer();
        int changed = 0;
        // Compares by index, which relies on ChangeAnswer keeping the order of Shown(). The new
        // place is set at once, before the head has moved there.
        for (std::size_t i = 0; i < before.size(); ++i)
            changed += c.manager->Shown()[i]->posX != before[i] ? 1 : 0;
        changedCounts.insert(changed);
        c.Advance(1);
        c.ExpectConsistent();

        c.manager->AnswerEnd();
        EXPECT_TRUE(c.manager->Shown().empty());
        // After a round the heads are back under the root, inactive, and the containers hold no
        // children. The rfind call tests whether the name starts with "Head".
        for (const auto& child : c.root.Children()) {
            if (child->Name().rfind("Head", 0) == 0)
                EXPECT_FALSE(child->ActiveSelf());
            else
                EXPECT_EQ(child->ChildCount(), 0U) << child->Name() << " keeps no head";
        }
    }
    // Over the 30 seeds both counts must occur, and no seed may change none or more than two.
    EXPECT_EQ(changedCounts, (std::set<int> {1, 2}));
}

TEST(AIAnswerManager, AHeadWithoutRoomSitsTheRoundOutInsteadOfLooping)
{
    // Starts before the scene is built, so that errors about missing containers are captured as
    // well.
    LogCapture log;
    Competitors c(9, {"One0"}); // three places for up to five heads
    // Several rounds on one manager show that AnswerEnd frees the places again; a search for room
    // that never gave up would hang here.
    for (int round = 0; round < 10; ++round) {
        c.manager->CreatAnswer(0);
        EXPECT_LE(c.manager->Shown().size(), 3U);
        c.ExpectConsistent(false);
        c.manager->ChangeAnswer(); // nowhere else to go
        c.ExpectConsistent(false);
        c.manager->AnswerEnd();
    }
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "sits this round out"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "it stays"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "no container 'Two0'"));
}

} // namespace
