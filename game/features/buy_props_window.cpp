#include "game/features/buy_props_window.h"

#include "engine/core/log.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/features/buy_booster_button.h"
#include "game/features/level_ads.h"
#include "game/shell/coins_system.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/sound_manager.h"
#include "game/shell/tips_manager.h"

BuyPropsWindow::BuyPropsWindow(Services services)
    : services(std::move(services))
{
}

void BuyPropsWindow::OnInit()
{
    videoButton = FindNamed("adBuyBtn");
    BindButton(videoButton, [this] { VideoBuy(); });
    BindButton(FindNamed("goldBuyBtn"), [this] { GoldBuy(); });
    Price = Root().Find<Text>("WindowContent/Price/Amount");
    // The amount is written once here and not in OnShow, because num keeps its value for the life
    // of the window.
    if (Node* numText = FindNamed("NumText")) {
        if (auto* text = numText->GetWidget<Text>())
            text->SetText(fmt::format("+{}", num));
    }
}

void BuyPropsWindow::OnShow()
{
    services.ads.HideBanner();
    if (videoButton && TreeAlive())
        SetGreyed(*videoButton, !services.ads.CanShowRewardedVideo());
    if (Price && TreeAlive())
        Price->SetText(std::to_string(services.constants.TipsPropsCost));
}

void BuyPropsWindow::OnShow(const UIEventData& data)
{
    (void)data;
    OnShow();
}

void BuyPropsWindow::OnHide() { services.ads.ShowBanner(); }

void BuyPropsWindow::AddProps()
{
    const std::string& key = services.constants.TipsKey;
    services.store.AddInt(key, num, {0, INT_MAX});
    // The level is built anew with its scene, so its button is looked up every time.
    BuyBoosterButton* buyButton = services.hintButton ? services.hintButton() : nullptr;
    if (buyButton)
        buyButton->UpdateText();
}

void BuyPropsWindow::VideoBuy()
{
    // The reward may arrive after the window is destroyed; the expired guard then stops the
    // callback before it uses this.
    const bool shown = services.ads.ShowRewardedVideo(kPlacement, [this, guard = std::weak_ptr<int>(alive)] {
        if (guard.expired())
            return;
        AddProps();
        Close();
    });
    if (!shown) {
        Log::Info("{}: no ad module is connected; the video button grants nothing", TemplateName());
        if (services.tips)
            services.tips->ShowTips(TipsManager::kNoVideo);
    }
}

void BuyPropsWindow::GoldBuy()
{
    if (services.coins.Coins() < services.constants.TipsPropsCost) {
        if (services.tips)
            services.tips->ShowTips(kNotEnoughCoins);
        else
            Log::Info("{}", kNotEnoughCoins);
    } else {
        services.coins.SpendCoins(services.constants.TipsPropsCost);
        if (services.sounds)
            services.sounds->PlaySound("ReceiveGold");
        AddProps();
        if (services.tips)
            services.tips->ShowTips(TipsManager::kPurchased);
    }
    // Both branches end here, so a player short of coins gets the tip and the window closes too.
    Close();
}
