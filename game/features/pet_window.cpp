/*
 * Turns the number of levels passed into a growth stage and shows it as the pet's size and two
 * lines of text. The static methods do the choosing and wording from the stage table alone, so
 * they work without a window. OnInit looks up the nodes once, and OnShow then reads the current
 * level and refills them.
 */
#include "game/features/pet_window.h"

#include "engine/scene/text.h"
#include "game/shell/main.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace {
// Early stages come quickly so a new player sees the pet grow; later ones ask for more.
constexpr std::array<PetWindow::Stage, 5> kStages {{
    {0, "刚出生", 0.7F},
    {5, "小不点", 0.8F},
    {20, "少年", 0.9F},
    {50, "成年", 1.0F},
    {100, "歌王", 1.1F},
}};

Text* TextOf(Node* node) { return node ? node->GetWidget<Text>() : nullptr; }
} // namespace

PetWindow::PetWindow(Main& main)
    : main(main)
{
}

std::span<const PetWindow::Stage> PetWindow::Stages() { return kStages; }

const PetWindow::Stage& PetWindow::StageOf(int levelsPassed)
{
    // The table must stay in ascending order, as the last threshold met wins. With 12 levels
    // passed, 0 and 5 are met and 20 is not, so the second stage is returned. A negative count
    // meets none and keeps the first.
    const Stage* reached = &kStages.front();
    for (const Stage& stage : kStages) {
        if (levelsPassed >= stage.fromLevelsPassed)
            reached = &stage;
    }
    return *reached;
}

std::string PetWindow::StateLine(int levelsPassed)
{
    return fmt::format("{}·{}  已陪你闯过 {} 关", kPetName, StageOf(levelsPassed).name, std::max(levelsPassed, 0));
}

std::string PetWindow::NextLine(int levelsPassed)
{
    // The first threshold still above the count is the next stage: 12 passed gives 20 - 12 = 8
    // levels to go. From 100 on the loop finds none.
    for (const Stage& stage : kStages) {
        if (levelsPassed < stage.fromLevelsPassed)
            return fmt::format("再闯 {} 关，它就长成{}", stage.fromLevelsPassed - levelsPassed, stage.name);
    }
    return fmt::format("{}已长成{}，谢谢你一路陪伴", kPetName, kStages.back().name);
}

void PetWindow::OnInit()
{
    // Nodes missing from the layout leave null pointers, which OnShow skips one by one.
    pet = FindNamed("Pet");
    message = TextOf(FindNamed("Message"));
    hint = TextOf(FindNamed("Hint"));
}

void PetWindow::OnShow()
{
    if (!TreeAlive())
        return;
    const int passed = main.levelId;
    if (pet) {
        const float scale = StageOf(passed).scale;
        pet->SetScale({scale, scale});
    }
    if (message)
        message->SetText(StateLine(passed));
    if (hint)
        hint->SetText(NextLine(passed));
}

void PetWindow::OnShow(const UIEventData& data)
{
    (void)data;
    OnShow();
}
