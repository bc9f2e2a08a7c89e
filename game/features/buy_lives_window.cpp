/*
 * Runs the shop window that refills lives. OnInit looks up the parts once, and OnShow refreshes
 * what it displays: the grey state of the video button, the lives count and the price. Both ways
 * to pay first turn away a player whose lives are full and otherwise aim for RefillLives and
 * Close. The coin path gets there at once, the video path from a callback that may run later.
 */
#include "game/features/buy_lives_window.h"

#include "engine/core/log.h"
#include "engine/scene/text.h"
#include "game/features/level_ads.h"
#include "game/shell/coins_system.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/lives_system.h"
#include "game/shell/sound_manager.h"
#include "game/shell/tips_manager.h"

BuyLivesWindow::BuyLivesWindow(Services services)
    : services(services)
{
}

void BuyLivesWindow::OnInit()
{
    videoButton = FindNamed("ADRecover");
    BindButton(videoButton, [this] { VideoRecover(); });
    BindButton(FindNamed("GoldRecover"), [this] { GoldRecover(); });
    if (Node* lives = FindNamed("Lives"))
        Lives = lives->GetWidget<Text>();
    Price = Root().Find<Text>("WindowContent/Price/Amount");
    // The number handed over is ignored: UpdateLives reads the count itself, so a notice and
    // OnShow draw the same text.
    countdown = services.lives.Subscribe(nullptr, [this](int) { UpdateLives(); });
}

void BuyLivesWindow::OnShow()
{
    services.ads.HideBanner();
    if (videoButton && TreeAlive())
        SetGreyed(*videoButton, !services.ads.CanShowRewardedVideo());
    UpdateLives();
    if (Price && TreeAlive())
        Price->SetText(std::to_string(services.constants.livesRefillCost));
}

void BuyLivesWindow::OnShow(const UIEventData& data)
{
    (void)data;
    OnShow();
}

void BuyLivesWindow::OnHide() { services.ads.ShowBanner(); }

void BuyLivesWindow::UpdateLives()
{
    if (Lives && TreeAlive())
        Lives->SetText(fmt::format("{}/{}", services.lives.Lives(), services.constants.MaxLives));
}

// A count above the maximum is full as well, hence no test for equality.
bool BuyLivesWindow::LivesFull() const { return services.lives.Lives() >= services.constants.MaxLives; }

void BuyLivesWindow::Tip(std::string_view text) const
{
    if (services.tips)
        services.tips->ShowTips(text);
    else
        Log::Info("{}", text);
}

void BuyLivesWindow::VideoRecover()
{
    if (LivesFull()) {
        Tip(kLivesFull);
        return;
    }
    // The callback holds alive weakly, so once the window is destroyed the guard has expired and
    // the captured this is not touched.
    const bool shown = services.ads.ShowRewardedVideo(kPlacement, [this, guard = std::weak_ptr<int>(alive)] {
        if (guard.expired())
            return;
        services.lives.RefillLives();
        Close();
    });
    if (!shown) {
        Log::Info("{}: no ad module is connected; the video button grants nothing", TemplateName());
        if (services.tips)
            services.tips->ShowTips(TipsManager::kNoVideo);
    }
}

void BuyLivesWindow::GoldRecover()
{
    if (LivesFull()) {
        Tip(kLivesFull);
        return;
    }
    const int cost = services.constants.livesRefillCost;
    // Exactly the cost is enough: at a cost of 100, 99 coins are refused and 100 pass.
    if (services.coins.Coins() < cost) {
        Tip(kNotEnoughCoins);
        return;
    }
    services.coins.SpendCoins(cost);
    if (services.sounds)
        services.sounds->PlaySound("ReceiveGold");
    services.lives.RefillLives();
    Tip(TipsManager::kPurchased);
    Close();
}
