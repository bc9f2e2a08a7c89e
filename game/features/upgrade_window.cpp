/*
 * Shows the player's grade with the gift that is due or comes next, and pays the due one on
 * confirmation. All grade arithmetic and the claimed mark belong to PlayerGrade; this code words
 * its answers and reads the level afresh each time. OnInit must run before OnShow, which fills the
 * labels it found. Confirm claims a gift and passes its description to the congratulations window.
 */
#include "game/features/upgrade_window.h"

#include "engine/scene/text.h"
#include "game/features/congratulations_window.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/ui_manager.h"

#include <fmt/format.h>

namespace {
Text* TextOf(Node* node) { return node ? node->GetWidget<Text>() : nullptr; }
} // namespace

UpgradeWindow::UpgradeWindow(Services services)
    : services(services)
    , grade(services.store, services.coins, services.constants.TipsKey)
{
}

void UpgradeWindow::OnInit()
{
    message = TextOf(FindNamed("Message"));
    hint = TextOf(FindNamed("Hint"));
    if (Node* button = FindNamed("ConfirmBtn"))
        confirmLabel = button->Find<Text>("Label");
    BindButton(FindNamed("ConfirmBtn"), [this] { Confirm(); });
}

void UpgradeWindow::OnShow()
{
    if (!TreeAlive())
        return;
    // The same test picks the button label and the wording of GiftLine, so the two agree.
    const bool waiting = grade.Unclaimed(services.main.levelId).has_value();
    if (message)
        message->SetText(GradeLine());
    if (hint)
        hint->SetText(GiftLine());
    if (confirmLabel)
        confirmLabel->SetText(waiting ? "领取" : "好的");
}

void UpgradeWindow::OnShow(const UIEventData& data)
{
    (void)data;
    OnShow();
}

std::string UpgradeWindow::GradeLine() const
{
    const int passed = services.main.levelId;
    return fmt::format("Lv.{} · 已闯过 {} 关", PlayerGrade::GradeOf(passed), passed);
}

std::string UpgradeWindow::GiftLine() const
{
    const int passed = services.main.levelId;
    // A waiting gift takes precedence over the preview. With 12 levels passed and grade 1 claimed,
    // the line offers grade 2's 100 coins and 1 prop; once claimed, it says 8 more levels lead to
    // grade 3 and its 150 coins.
    if (const std::optional<int> waiting = grade.Unclaimed(passed))
        return fmt::format("Lv.{} 的奖励待领取：{}", *waiting, PlayerGrade::Describe(PlayerGrade::GiftOf(*waiting)));
    const int next = PlayerGrade::GradeOf(passed) + 1;
    return fmt::format("再闯 {} 关升 Lv.{}：{}", PlayerGrade::LevelsToNext(passed), next,
        PlayerGrade::Describe(PlayerGrade::GiftOf(next)));
}

void UpgradeWindow::Confirm()
{
    // Claim checks again whether a gift is due, so a press with nothing waiting credits nothing
    // and opens no window. Each press pays one grade at most.
    const std::optional<PlayerGrade::Gift> gift = grade.Claim(services.main.levelId);
    if (!gift)
        return;
    CongratulationsWindowData record;
    record.reward = PlayerGrade::Describe(*gift);
    Manager().ShowWindow(WindowType::CongratulationsWindow, &record);
}
