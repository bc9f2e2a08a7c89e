/*
 * Keeps the lives number and the countdown text in step with the lives system, and rocks the heart
 * when a life is lost. The countdown callbacks and the plain lives-changed callback all end in
 * SetLives, which compares the new number with the last one shown before writing it. Nodes found
 * in the constructor are kept as raw pointers, so code that runs later checks the root's reference
 * before it touches them.
 */
#include "game/shell/buy_lives_bar.h"

#include "engine/core/log.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"

#include <fmt/format.h>

#include <algorithm>

namespace {

Text* FindText(Node& root, std::string_view name)
{
    Node* node = root.FindInDescendants(name);
    Text* text = node ? node->GetWidget<Text>() : nullptr;
    // A missing label is logged here and stays null; SetText then skips it, so the rest of the bar
    // still works.
    if (!text)
        Log::Error("lives bar '{}': no text '{}'", root.Path(), name);
    return text;
}

} // namespace

BuyLivesBar::BuyLivesBar(
    Node& root, LivesSystem& livesSystem, const GameplayConstants& constants, UIManager& windows, TipsManager* tips,
    TweenManager* tweens)
    : livesSystem(livesSystem)
    , constants(constants)
    , windows(windows)
    , tips(tips)
    , tweens(tweens)
    , root(root.Ref())
    , heart(root.FindInDescendants("Heart"))
    , numLivesText(FindText(root, "numLivesText"))
    , timeToNextLifeText(FindText(root, "timeToNextLifeText"))
{
    Node* buyButton = root.FindInDescendants("BuyBtn");
    if (!buyButton || !ConnectClick(*buyButton, alive, [this] { OnBuyClicked(); }))
        Log::Error("lives bar '{}': no button 'BuyBtn'", root.Path());
    subscription = livesSystem.Subscribe(
        [this](LivesSystem::Duration timeSpan, int lives) { OnCountdownUpdated(timeSpan, lives); },
        [this](int lives) { OnCountdownFinished(lives); });
    livesChanged = livesSystem.OnLivesChanged([this](int lives) { SetLives(lives); });
    SetLives(livesSystem.Lives());
}

std::string BuyLivesBar::FormatCountdown(LivesSystem::Duration timeSpan)
{
    // Whole seconds, the fraction dropped; a countdown step may overshoot below zero just
    // before it stops.
    const auto seconds = static_cast<long long>(std::max(timeSpan.count(), 0.0));
    // 299.8 seconds drops to 299, which gives 4 and 59, so "04:59". Minutes are taken modulo 60;
    // hours are not shown.
    return fmt::format("{:02}:{:02}", seconds / 60 % 60, seconds % 60);
}

void BuyLivesBar::OnBuyClicked()
{
    // Asks the lives system rather than shownLives, so the decision rests on the current count.
    if (livesSystem.Lives() < constants.MaxLives) {
        windows.ShowWindow(WindowType::BuyLivesWindow);
        return;
    }
    if (tips)
        tips->ShowTips(kLivesFullToast);
    else
        Log::Info("toast: {}", kLivesFullToast);
}

void BuyLivesBar::OnCountdownUpdated(LivesSystem::Duration timeSpan, int lives)
{
    SetText(timeToNextLifeText, FormatCountdown(timeSpan));
    SetLives(lives);
}

void BuyLivesBar::OnCountdownFinished(int lives)
{
    SetText(timeToNextLifeText, std::string(kFullText));
    SetLives(lives);
}

void BuyLivesBar::SetLives(int lives)
{
    // shownLives starts at -1, so the first number shown never counts as a loss. Repeating the
    // same number, as countdown steps do, does not shake either; only a drop does.
    if (shownLives >= 0 && lives < shownLives)
        ShakeHeart();
    shownLives = lives;
    SetText(numLivesText, std::to_string(lives));
}

void BuyLivesBar::ShakeHeart()
{
    if (!tweens || !heart || root.Expired())
        return;
    // The digit sits on the heart: both rock together.
    for (Node* part : {heart, numLivesText ? &numLivesText->Owner() : nullptr}) {
        if (!part)
            continue;
        // A second loss can arrive during a shake; the old tween goes first so that two do not
        // fight over one rotation.
        tweens->Kill(*part);
        // Starting at one extreme makes each half-swing cover the full way from -14 to 14 degrees.
        // Six of them at 0.06 s take 0.36 s and, the count being even, end back at -14, which is
        // why completion has to set the part upright.
        part->SetRotation(-kShakeDegrees);
        tweens->Rotate(*part, kShakeDegrees, kShakeHalfSwing)
            .SetEase(Ease::InOutSine)
            .SetLoops(kShakeHalfSwings, LoopType::Yoyo)
            .OnComplete([ref = part->Ref()] {
                // The callback holds a reference instead of the pointer, as the node may be gone
                // when the tween completes.
                if (Node* node = ref.Get())
                    node->SetRotation(0);
            });
    }
}

// Looks at the heart alone; the digit's tween starts with it and has the same length.
bool BuyLivesBar::HeartShaking() const { return tweens && heart && !root.Expired() && tweens->IsTweening(*heart); }

void BuyLivesBar::SetText(Text* text, std::string value) const
{
    if (text && !root.Expired())
        text->SetText(std::move(value));
}
