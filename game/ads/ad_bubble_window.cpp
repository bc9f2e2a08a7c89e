/*
 * Runs one offer from showing to payout. Showing picks a random amount for the bubble's type, and
 * the offer then ends either by closing, which pays it once, or by a watched video, which pays it
 * twice; both paths go through Reward and then WindowClose. The shown flag ties them together: it
 * is set with the offer and cleared on closing, so a repeated tap or a late video callback pays
 * nothing more.
 */
#include "game/ads/ad_bubble_window.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/text.h"
#include "game/shell/coins_system.h"
#include "game/shell/lives_system.h"
#include "game/shell/tips_manager.h"

#include <fmt/format.h>

#include <string>

// The copied Services still holds references, so the systems and the Ads record behind them must
// outlive the window.
AdBubbleWindow::AdBubbleWindow(Services services)
    : services(services)
{
}

void AdBubbleWindow::OnInit()
{
    BindButton(FindNamed("AdBtn"), [this] { AdBtnHandler(); });
    // A node missing from the template leaves its pointer null, and later uses check for that.
    if (Node* title = FindNamed("rewardTitle"))
        rewardTitle = title->GetWidget<Text>();
    rewardImage = FindNamed("rewardImage");
    native = FindNamed("native");
}

void AdBubbleWindow::OnShow(const UIEventData& data)
{
    if (const auto* record = dynamic_cast<const AdBubbleWindowData*>(&data)) {
        Show(record->type);
        return;
    }
    Log::Error("{}: shown with a record of another window; it offers coins", TemplateName());
    Show(AdBubbleType::gold);
}

void AdBubbleWindow::OnShow()
{
    Log::Warning("{}: shown without a record; it offers coins", TemplateName());
    Show(AdBubbleType::gold);
}

void AdBubbleWindow::Show(AdBubbleType shownType)
{
    if (services.ads.hideBanner)
        services.ads.hideBanner();
    type = shownType;
    shown = true;
    if (rewardImage) {
        // Both pictures are set on every showing, so the one from an earlier offer is switched
        // off.
        for (AdBubbleType each : {AdBubbleType::gold, AdBubbleType::lives}) {
            if (Node* picture = rewardImage->Find(AdBubbleTypeName(each)))
                picture->SetActive(each == type);
        }
    }
    std::string title;
    if (type == AdBubbleType::lives) {
        reward = services.random.Range(1, 4);
        title = fmt::format(fmt::runtime(kLivesTitle), reward);
    } else {
        reward = services.random.Range(5, 11);
        title = fmt::format(fmt::runtime(kGoldTitle), reward);
    }
    if (rewardTitle)
        rewardTitle->SetText(std::move(title));
}

void AdBubbleWindow::OnLaidOut()
{
    // Read now, not on show: the content pops in from scale 0, and a native block asked for
    // at that size is refused by the network.
    if (shown && native && services.ads.showNative)
        services.ads.showNative(native->WorldRect(), kNativePosition);
}

void AdBubbleWindow::OnHide()
{
    // However the window went (its buttons, the back key, another screen hiding it), the
    // native block shown over it goes with it.
    if (shown && services.ads.hideNative)
        services.ads.hideNative();
    shown = false;
    // Not tied to shown, which WindowClose may already have cleared: the banner hidden by Show has
    // to come back either way.
    if (services.ads.showBanner)
        services.ads.showBanner();
}

void AdBubbleWindow::CloseHandler()
{
    // Without this check a second close would pay the offer again.
    if (!shown)
        return;
    Reward(type, 1, reward);
    WindowClose();
}

void AdBubbleWindow::AdBtnHandler()
{
    if (!shown)
        return;
    const std::string placement = std::string(kPlacementPrefix) + std::string(AdBubbleTypeName(type));
    // Type and amount are copied so the callback can compare its offer with the current one. The
    // guard is tested first because the members may not be read once the window is destroyed. An
    // offer of 7 coins pays 2 * 7 = 14 here.
    const auto onReward = [this, guard = std::weak_ptr<int>(alive), offered = type, amount = reward] {
        // The window may have closed (or shown another offer) while the video played.
        if (guard.expired() || !shown || offered != type || amount != reward)
            return;
        Reward(offered, 2, amount);
        WindowClose();
    };
    // The window stays open, so the plain offer can still be taken by closing.
    if (!services.ads.showRewardVideo) {
        Log::Info("{}: no ad module is connected; the video button grants nothing", TemplateName());
        return;
    }
    services.ads.showRewardVideo(placement, onReward);
}

void AdBubbleWindow::Reward(AdBubbleType rewardType, int multiple, int amount)
{
    const int total = multiple * amount;
    if (rewardType == AdBubbleType::lives) {
        // The toast names the full total only when AddLife accepts it; a false result is shown as
        // lives being full.
        if (services.lives.AddLife(total))
            Tip(fmt::format("体力+{}", total));
        else
            Tip(kLivesFull);
        return;
    }
    services.coins.BuyCoins(total);
    Tip(fmt::format("金币+{}", total));
}

void AdBubbleWindow::WindowClose()
{
    shown = false;
    if (services.ads.hideNative)
        services.ads.hideNative();
    // The qualified call matters: this class's own Close() leads to CloseHandler, which would
    // return at once with shown already false and leave the window open.
    WindowBase::Close();
}

void AdBubbleWindow::Tip(std::string_view text) const
{
    if (services.tips)
        services.tips->ShowTips(text);
    else
        Log::Info("{}", text);
}
