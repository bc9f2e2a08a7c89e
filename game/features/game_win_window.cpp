/*
 * Shows the result of a passed level and leads on to the next one. Both OnShow overloads end in
 * Show, which credits coins and advances the level only for a genuine result record, then resets
 * the panel with Enter and starts EnterAnimation. Leaving takes one path: NextHandler asks the ad
 * policy, whose callback runs NextHandlerCall to start the next level and hide the window. Tweens,
 * the ad policy and the routine finish later, so the callbacks given to the first two check a weak
 * guard before they use the window.
 */
#include "game/features/game_win_window.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"
#include "game/features/level_ads.h"
#include "game/shell/buy_coins_bar.h"
#include "game/shell/coins_system.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/sound_manager.h"

// routines is built from the member services, as the parameter has been moved from by then. This
// needs services to be declared before routines.
GameWinWindow::GameWinWindow(Services windowServices)
    : services(std::move(windowServices))
    , routines(services.routines)
{
}

void GameWinWindow::OnInit()
{
    NextNode = FindNamed("Next");
    Next = NextNode ? NextNode->GetWidget<Button>() : nullptr;
    BindButton(NextNode, [this] { NextHandler(); });
    Level = Root().Find<Text>("WindowContent/Level");
    SongName = Root().Find<Text>("WindowContent/SongName");
    GoldRewardText = Root().Find<Text>("WindowContent/Reward/GoldRewardText");
    Content = WindowContent;
    overEffect = FindNamed("overEffect");
    if (Node* fanNode = FindNamed("fan"))
        fan = fanNode->GetWidget<Image>();
    native = FindNamed("native");
    WheelButton = FindNamed("WheelButton");
    if (WheelButton && services.openWheel)
        BindButton(WheelButton, [this] { services.openWheel(true); });
    // A missing text is only reported: SetText skips null, so the window still works without it.
    for (auto [part, name] : {std::pair {Level, "Level"}, {SongName, "SongName"}, {GoldRewardText, "GoldRewardText"}}) {
        if (!part)
            Log::Error("{}: no text '{}'", TemplateName(), name);
    }
    // The rest position must be read before Enter first moves the panel. Read later, it could be
    // the start of a drop, and each showing would begin further away.
    if (Content)
        contentRest = Content->AnchoredPosition();
}

void GameWinWindow::SetText(Text* text, std::string value) const
{
    if (text)
        text->SetText(std::move(value));
}

void GameWinWindow::OnShow(const UIEventData& data)
{
    if (const auto* record = dynamic_cast<const GameWinWindowData*>(&data)) {
        Show(*record, true);
        return;
    }
    Log::Error("{}: shown with a record of another window; nothing is credited", TemplateName());
    Show(GameWinWindowData {}, false);
}

void GameWinWindow::OnShow()
{
    Log::Warning("{}: shown without a record; nothing is credited", TemplateName());
    Show(GameWinWindowData {}, false);
}

void GameWinWindow::Show(const GameWinWindowData& data, bool levelPassed)
{
    if (WheelButton && WheelButton->ActiveSelf() != services.constants.isOpenWheel)
        WheelButton->SetActive(services.constants.isOpenWheel);
    services.ads.HideBanner();
    gameWinWindowData = data;
    SetText(SongName, fmt::format("《{}》", data.songName));
    if (Next)
        Next->SetInteractable(true);
    SetText(Level, fmt::format("恭喜通关第{}关", services.main.reallevelId));
    if (services.sounds)
        services.sounds->PlaySound("finish");
    // Without a passed level the reward is 0, which also keeps EnterAnimation from sending coins
    // to the counter.
    goldReward = levelPassed ? services.constants.LevelReward : 0;
    SetText(GoldRewardText, std::to_string(goldReward));
    if (levelPassed) {
        // The counter waits for the coins to fly in from this window before it counts up.
        if (BuyCoinsBar* bar = CoinsBar(); bar && goldReward > 0)
            bar->ExpectCoins();
        services.coins.BuyCoins(goldReward);
        services.main.NextLevel();
    }
    Enter();
    // An entry animation left from an earlier showing has to end first, or two routines would move
    // the same panel.
    routines.StopAll();
    routines.Start(EnterAnimation());
    if (native)
        services.ads.ShowNative(native->WorldRect(), kNativePosition);
}

void GameWinWindow::Enter()
{
    if (Content) {
        // A tween still running would overwrite the position set next, so it is killed first. With
        // a rest y of 0 the panel starts at -1500 and moves back to 0.
        services.tweens.Kill(*Content);
        Content->SetAnchoredPosition({contentRest.x, contentRest.y - kDropHeight});
    }
    if (fan) {
        services.tweens.Kill(fan->Owner());
        fan->SetFillAmount(0);
    }
    if (overEffect)
        overEffect->SetActive(false);
}

Routine GameWinWindow::EnterAnimation()
{
    co_await Wait(kWaitSeconds);
    if (!Content)
        co_return;
    // The steps are chained by completion: the panel lands, the fan fills, then the effect
    // appears. Without a fan the effect appears as soon as the panel has landed.
    services.tweens.Move(*Content, contentRest, kDropSeconds).SetEase(Ease::OutBack).OnComplete([this, guard = std::weak_ptr<int>(alive)] {
        if (guard.expired())
            return;
        const auto showEffect = [this, guard] {
            if (!guard.expired() && overEffect)
                overEffect->SetActive(true);
        };
        if (fan)
            services.tweens.Fill(*fan, 1, kFanSeconds).SetEase(Ease::Linear).OnComplete(showEffect);
        else
            showEffect();
    });
    // The coins leave once the panel has landed and its reward could be read.
    co_await Wait(kDropSeconds + kFanSeconds + kCoinsFlyDelay);
    // This point comes 0.1 + 0.8 + 0.1 + 0.3 = 1.3 seconds of waiting after the start. The counter
    // is asked for anew, since the one Show found may be gone by now.
    if (BuyCoinsBar* bar = CoinsBar(); bar && goldReward > 0 && TreeAlive()) {
        const Node* from = Root().Find("WindowContent/Reward/Coin");
        bar->FlyCoinsFrom(from ? from->WorldCenter() : Content->WorldCenter());
    }
}

BuyCoinsBar* GameWinWindow::CoinsBar() const { return services.coinsBar ? services.coinsBar() : nullptr; }

void GameWinWindow::NextHandler()
{
    // With no ad policy connected the callback runs inside this call, so the window may already be
    // closing when LevelEnd returns.
    services.ads.LevelEnd([this, guard = std::weak_ptr<int>(alive)] {
        if (!guard.expired())
            NextHandlerCall();
    });
}

void GameWinWindow::NextHandlerCall()
{
    // One press is enough from here on; Show makes the button usable again at the next opening.
    if (Next)
        Next->SetInteractable(false);
    if (services.startNextLevel)
        services.startNextLevel();
    HideWindow();
}

void GameWinWindow::HideWindow()
{
    if (overEffect)
        overEffect->SetActive(false);
    // The base class is named on purpose: this class's own Close calls NextHandler, which would go
    // through the ad policy again instead of closing.
    WindowBase::Close();
}

void GameWinWindow::OnHide()
{
    services.ads.ShowBanner();
    services.ads.HideNative();
}
