#pragma once

#include "engine/scene/node.h"
#include "game/features/ai_container.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

class Random;
class TemplateLoader;
class TweenManager;

/// The simulated competitors of a level: while the countdown runs, three to five heads
/// with different pictures gather at the answers, in half of the levels at least half of
/// them at the right one, and a second before the end one or two change their minds. No
/// other player exists; the heads are placed by chance.
class AIAnswerManager {
public:
    struct Services {
        TemplateLoader& templates;
        TweenManager& tweens;
        Random& random;
    };

    static constexpr int kAnswers = 3;
    static constexpr std::size_t kPoolSize = 5;
    static constexpr int kMinHeads = 3;
    static constexpr int kMaxHeads = 5;
    /// Draws of a place for one head before it sits the round out: the layout gives room
    /// enough, so only a layout short of places gets there.
    static constexpr int kMaxPlacementTries = 50;
    static constexpr std::string_view kHeadTemplate = "Prefabs/UI/Parts/AIHead";

    /// root holds the six containers "One0", "One1", "Two0", "Two1", "Three0", "Three1"
    /// (answer 0, 1, 2; [0] and [1] the two sides of the answer); the pool of heads is kept
    /// under it. Everything handed in outlives this, or root goes first.
    AIAnswerManager(Node& root, Services services, std::vector<HeadPicture> headIcon);
    ~AIAnswerManager();
    AIAnswerManager(const AIAnswerManager&) = delete;
    AIAnswerManager& operator=(const AIAnswerManager&) = delete;

    /// Makes the pool of heads; once.
    void Init();
    /// The countdown began; _index is the right answer.
    void CreatAnswer(int _index);
    /// One second is left.
    void ChangeAnswer();
    /// The level is reset: every head goes.
    void AnswerEnd();

    /// The heads on show.
    [[nodiscard]] const std::vector<AIItem*>& Shown() const { return TempObjs; }
    [[nodiscard]] AIContainer* Container(int answer, int side) const;
    [[nodiscard]] std::size_t PoolSize() const { return Objs.size(); }
    /// This round gathers at least half of the heads at the right answer.
    [[nodiscard]] bool HintsTheAnswer() const { return hintsTheAnswer; }

    /// The pictures of the game's competitors.
    [[nodiscard]] static std::vector<HeadPicture> DefaultPictures();

private:
    void RightPlacement(AIItem& head);
    bool RandomPlacement(AIItem& head);
    void Change(AIItem& head);
    [[nodiscard]] AIContainer* ContainerOf(const AIItem& head) const;

    NodeRef root;
    Services services;
    std::vector<HeadPicture> headIcon;
    std::array<std::array<std::unique_ptr<AIContainer>, 2>, kAnswers> AIContainers;
    std::vector<std::unique_ptr<AIItem>> Objs;
    std::vector<AIItem*> TempObjs;
    int randomCount = 0;
    int index = 0;
    bool hintsTheAnswer = false;
};
