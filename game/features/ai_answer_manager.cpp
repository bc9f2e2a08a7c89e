/*
 * Runs a round of chance-placed heads around three answers. Init binds the side containers and
 * fills a pool of hidden heads; CreatAnswer gives pooled heads pictures and hands them to
 * containers, ChangeAnswer moves one or two, and AnswerEnd empties the containers for the next
 * round. TempObjs lists the heads taking part, and a placed head's posX and posY must name the
 * container that lists it, because Change looks up the container to leave through them. Init has
 * to come first: with an empty pool a round places nothing.
 */
#include "game/features/ai_answer_manager.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/image.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr std::array<std::string_view, AIAnswerManager::kAnswers> kAnswerNames {"One", "Two", "Three"};

// Side [0] fans out to the left of its answer, side [1] to the right; three heads fit on each,
// two side by side in the margin beside the button and the third counted on the badge.
AIContainer::Layout SideLayout(int side)
{
    AIContainer::Layout layout;
    layout.Count = 3;
    layout.vertical = side == 0 ? -1.0f : 1.0f;
    layout.Width = 90;
    layout.MaxScale = 0.8f;
    // The curves are read at v = 1 for the outermost head: it stands 90 out from the container at
    // scale 0.9 * 0.8 = 0.72.
    layout.ScaleCurve = AnimationCurve {{0.0f, 1.0f}, {1.0f, 0.9f}};
    layout.PosCurve = AnimationCurve {{0.0f, 0.0f}, {1.0f, 1.0f}};
    return layout;
}

} // namespace

std::vector<HeadPicture> AIAnswerManager::DefaultPictures()
{
    return {
        {Color {255, 138, 101, 255}, "李"},
        {Color {92, 184, 255, 255}, "王"},
        {Color {126, 217, 87, 255}, "张"},
        {Color {255, 196, 61, 255}, "刘"},
        {Color {186, 120, 255, 255}, "陈"},
        {Color {255, 112, 166, 255}, "杨"},
        {Color {64, 201, 190, 255}, "赵"},
        {Color {255, 159, 28, 255}, "黄"},
    };
}

AIAnswerManager::AIAnswerManager(Node& rootNode, Services services, std::vector<HeadPicture> pictures)
    : root(rootNode.Ref())
    , services(services)
    , headIcon(std::move(pictures))
{
    // Too few pictures is no reason to stop, since CreatAnswer wraps around the list.
    if (headIcon.size() < static_cast<std::size_t>(kMaxHeads))
        Log::Warning("competitors: {} pictures for up to {} heads; heads will share pictures", headIcon.size(), kMaxHeads);
}

AIAnswerManager::~AIAnswerManager()
{
    // The heads' tweens call back into the containers; none may outlive them.
    for (const auto& head : Objs) {
        if (Node* node = head->node.Get())
            services.tweens.Kill(*node);
    }
}

void AIAnswerManager::Init()
{
    Node* manager = root.Get();
    // A filled pool marks the work as done; running on would replace the containers and add a
    // second set of heads.
    if (!manager || !Objs.empty())
        return;
    for (int answer = 0; answer < kAnswers; ++answer) {
        for (int side = 0; side < 2; ++side) {
            const std::string name = fmt::format("{}{}", kAnswerNames[static_cast<std::size_t>(answer)], side);
            Node* node = manager->Find(name);
            if (!node) {
                Log::Error("competitors {}: no container '{}'; no head stands there", manager->Path(), name);
                // The slot stays null, and the placement code treats a null container like a full
                // one.
                continue;
            }
            AIContainers[static_cast<std::size_t>(answer)][static_cast<std::size_t>(side)] =
                std::make_unique<AIContainer>(*node, services.tweens, services.random, SideLayout(side));
        }
    }
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        Result<std::unique_ptr<Node>> made = services.templates.Instantiate(kHeadTemplate);
        if (!made) {
            Log::Error("competitors: {}", made.GetError().message);
            // Heads made so far stay usable, because CreatAnswer caps its count at the pool size.
            return;
        }
        Node& node = manager->AddChild(std::move(made.Value()));
        node.SetName(fmt::format("Head{}", i));
        node.SetActive(false);
        auto head = std::make_unique<AIItem>();
        head->node = node.Ref();
        head->image = node.Find<Image>("Face");
        head->initial = node.Find<Text>("Initial");
        Objs.push_back(std::move(head));
    }
}

AIContainer* AIAnswerManager::Container(int answer, int side) const
{
    // A head standing nowhere carries -1, so ContainerOf relies on this check to get null rather
    // than index outside the array.
    if (answer < 0 || answer >= kAnswers || side < 0 || side > 1)
        return nullptr;
    return AIContainers[static_cast<std::size_t>(answer)][static_cast<std::size_t>(side)].get();
}

AIContainer* AIAnswerManager::ContainerOf(const AIItem& head) const { return Container(head.posX, head.posY); }

void AIAnswerManager::CreatAnswer(int _index)
{
    // The previous round must end first, so that its heads are free again and the containers have
    // room.
    AnswerEnd();
    index = _index;
    // The upper end is exclusive, hence the + 1: the draw gives 3, 4 or 5.
    randomCount = services.random.Range(kMinHeads, kMaxHeads + 1);
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(randomCount), Objs.size());
    std::vector<std::size_t> pictures(headIcon.size());
    std::iota(pictures.begin(), pictures.end(), std::size_t {0});
    // Shuffling indices leaves headIcon untouched and gives each head a different entry while
    // there are enough. With two pictures the third head wraps to 2 % 2 = 0 and shares the first
    // head's.
    services.random.Shuffle(std::span<std::size_t>(pictures));
    for (std::size_t i = 0; i < count; ++i) {
        AIItem& head = *Objs[i];
        if (!pictures.empty())
            head.Init(headIcon[pictures[i % pictures.size()]]);
        TempObjs.push_back(&head);
    }
    hintsTheAnswer = services.random.Value() > 0.5;
    // Rounded up so that it is at least half: 3 heads give 2, 4 give 2, 5 give 3. With 0 every
    // head is placed by chance, and some may still land at the right answer.
    const std::size_t atRightAnswer = hintsTheAnswer ? (count + 1) / 2 : 0;
    std::vector<AIItem*> placed;
    for (std::size_t i = 0; i < TempObjs.size(); ++i) {
        AIItem& head = *TempObjs[i];
        if (i < atRightAnswer)
            RightPlacement(head);
        else
            RandomPlacement(head);
        // A head that found no place is dropped here, so ChangeAnswer draws among standing heads.
        if (head.posX >= 0)
            placed.push_back(&head);
    }
    TempObjs = std::move(placed);
}

void AIAnswerManager::RightPlacement(AIItem& head)
{
    AIContainer* first = Container(index, 0);
    AIContainer* second = Container(index, 1);
    // The first two stand at side [0], so the right answer gathers a visible crowd.
    if (first && first->Heads().size() < 2 && first->Receive(head, false)) {
        head.SetPos(index, 0);
        return;
    }
    // Of three heads meant for the right answer, the third comes here once side [0] has two.
    if (second && second->Receive(head, false)) {
        head.SetPos(index, 1);
        return;
    }
    // Both sides refused or are missing, so the head goes wherever there is room.
    RandomPlacement(head);
}

bool AIAnswerManager::RandomPlacement(AIItem& head)
{
    for (int attempt = 0; attempt < kMaxPlacementTries; ++attempt) {
        const int answer = services.random.Range(0, kAnswers);
        const int side = services.random.Value() > 0.5 ? 0 : 1;
        AIContainer* target = Container(answer, side);
        if (target && target->Receive(head, false)) {
            head.SetPos(answer, side);
            return true;
        }
    }
    Log::Warning("competitors: no free place for a head after {} tries; it sits this round out", kMaxPlacementTries);
    // The negative position tells CreatAnswer to leave this head out of the round.
    head.SetPos(-1, -1);
    return false;
}

void AIAnswerManager::ChangeAnswer()
{
    if (TempObjs.empty())
        return;
    const int count = services.random.Value() > 0.5 ? 1 : 2;
    const int available = static_cast<int>(TempObjs.size());
    const int first = services.random.Range(0, available);
    Change(*TempObjs[static_cast<std::size_t>(first)]);
    if (count == 2 && available > 1) {
        // Drawing from one fewer and stepping over first gives a different head without a retry.
        // With 4 heads and first = 1, the draws 0, 1, 2 become 0, 2, 3.
        int second = services.random.Range(0, available - 1);
        if (second >= first)
            ++second;
        Change(*TempObjs[static_cast<std::size_t>(second)]);
    }
}

void AIAnswerManager::Change(AIItem& head)
{
    AIContainer* old = ContainerOf(head);
    for (int attempt = 0; attempt < kMaxPlacementTries; ++attempt) {
        const int answer = services.random.Range(0, kAnswers);
        const int side = services.random.Value() > 0.5 ? 0 : 1;
        // Moving to the other side of the same answer would not be a change of mind, so that draw
        // is spent.
        if (answer == head.posX)
            continue;
        AIContainer* target = Container(answer, side);
        // The new container takes the head before the old one lets go, so a refused try leaves it
        // where it stood. The answers differ, so the two are never the same container.
        if (!target || !target->Receive(head, true))
            continue;
        if (old) {
            old->Remove(head);
            // Closes the gap left behind, and may bring a head hidden behind the badge into view.
            old->Refresh();
        }
        head.SetPos(answer, side);
        return;
    }
    Log::Warning("competitors: a head found no other answer with room after {} tries; it stays", kMaxPlacementTries);
}

void AIAnswerManager::AnswerEnd()
{
    Node* manager = root.Get();
    for (AIItem* head : TempObjs) {
        head->SetPos(-1, -1);
        Node* node = head->node.Get();
        if (!node)
            continue;
        // The move is stopped before the head is hidden; otherwise it would go on shifting a
        // pooled head.
        services.tweens.Kill(*node);
        node->SetActive(false);
        if (manager)
            node->SetParent(*manager);
    }
    for (auto& sides : AIContainers) {
        for (auto& container : sides) {
            if (container)
                container->Clear();
        }
    }
    TempObjs.clear();
}
