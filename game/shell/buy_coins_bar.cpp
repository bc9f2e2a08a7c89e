/*
 * Shows the coin balance and animates its changes. Each balance update sets target, and a tween
 * moves shown, the number on screen, towards it. ExpectCoins holds that count back until the first
 * flying coin lands or a timer runs out, and Release then starts it. Without effects the bar has
 * no tweens, and new balances appear at once. Callbacks that may outlive the bar check the alive
 * token before touching it.
 */
#include "game/shell/buy_coins_bar.h"

#include "engine/core/log.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"
#include "game/shell/coins_system.h"
#include "game/shell/tips_manager.h"
#include "game/shell/window_base.h"

#include <cmath>

namespace {

/// The top node of the tree: flying coins go there, over every layer.
Node& TopOf(Node& node)
{
    Node* top = &node;
    while (top->Parent())
        top = top->Parent();
    return *top;
}

} // namespace

BuyCoinsBar::BuyCoinsBar(Node& root, CoinsSystem& coinsSystem, TipsManager* tips, const Effects* effects)
    : coinsSystem(coinsSystem)
    , tips(tips)
    , tweens(effects ? &effects->tweens : nullptr)
    , templates(effects ? &effects->templates : nullptr)
    , root(root.Ref())
    , icon(root.FindInDescendants("Coin"))
{
    Node* node = root.FindInDescendants("numCoinsText");
    numCoinsText = node ? node->GetWidget<Text>() : nullptr;
    if (!numCoinsText)
        Log::Error("coins bar '{}': no text 'numCoinsText'", root.Path());
    if (Node* buy = root.FindInDescendants("BuyBtn")) {
        // Written as this->tips because plain tips would name the constructor's parameter, which
        // the lambda does not capture.
        ConnectClick(*buy, alive, [this] {
            if (this->tips)
                this->tips->ShowTips(TipsManager::kComingSoon);
        });
    }
    // Both values start at the current balance, so the bar opens on it without counting up from
    // zero.
    shown = target = coinsSystem.Coins();
    Show(shown);
    subscription = coinsSystem.Subscribe([this](int coins) { OnCoinsUpdated(coins); });
}

BuyCoinsBar::~BuyCoinsBar()
{
    count.Kill();
    holdTimer.Kill();
}

std::string BuyCoinsBar::FormatCoins(long long coins)
{
    // The magnitude in unsigned arithmetic, which also holds that of the most negative value.
    const auto magnitude
        = coins < 0 ? 0ULL - static_cast<unsigned long long>(coins) : static_cast<unsigned long long>(coins);
    const std::string digits = std::to_string(magnitude);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    if (coins < 0)
        grouped.push_back('-');
    // A comma goes in wherever the digits left are a multiple of three. For 1234567 that is at i =
    // 1 (6 left) and i = 4 (3 left), giving 1,234,567. The i > 0 test keeps 123 from becoming
    // ,123.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

void BuyCoinsBar::OnCoinsUpdated(int coins)
{
    // The target is recorded even while holding, so Release counts to the latest balance however
    // many updates came in between.
    target = coins;
    if (!holding)
        CountToTarget();
}

void BuyCoinsBar::CountToTarget()
{
    // Show keeps shown current on every step, so a count cut short here resumes from the number on
    // screen rather than jumping.
    count.Kill();
    if (!tweens || root.Expired() || shown == target) {
        Show(target);
        return;
    }
    const auto from = static_cast<float>(shown);
    count = TweenHandle(tweens->Value(from, static_cast<float>(target), kCountSeconds, [this](float value) {
                                  Show(std::llround(value));
                              })
                            .SetEase(Ease::OutCubic)
                            .SetTarget(*root.Get())
                            .OnComplete([this, guard = std::weak_ptr<int>(alive)] {
                                // Ends on the exact integer: a float cannot hold every value above
                                // 16,777,216, so the last tween step may be off by a few coins.
                                if (!guard.expired())
                                    Show(target);
                            }));
}

void BuyCoinsBar::ExpectCoins()
{
    if (!tweens || root.Expired())
        return;
    holding = true;
    // A repeated call restarts the timer, so the hold lasts kHoldSeconds from the latest one. The
    // timer guarantees a release even if no coin ever flies.
    holdTimer.Kill();
    holdTimer = TweenHandle(tweens->Value(0, 1, kHoldSeconds, [](float) { })
                                .SetTarget(*root.Get())
                                .OnComplete([this, guard = std::weak_ptr<int>(alive)] {
                                    if (!guard.expired())
                                        Release();
                                }));
}

void BuyCoinsBar::Release()
{
    holding = false;
    holdTimer.Kill();
    CountToTarget();
}

void BuyCoinsBar::FlyCoinsFrom(Vec2 canvasPoint)
{
    Node* bar = root.Get();
    if (!tweens || !templates || !bar || !icon) {
        Release();
        return;
    }
    Node& top = TopOf(*bar);
    const Vec2 destination = icon->WorldCenter();
    for (int i = 0; i < kFlyingCoins; ++i) {
        Result<std::unique_ptr<Node>> made = templates->Instantiate("Prefabs/UI/Parts/Coin");
        if (!made) {
            Log::Error("coins bar: {}", made.GetError().message);
            break;
        }
        Node& coin = top.AddChild(std::move(made.Value()));
        coin.SetName("FlyingCoin");
        coin.SetAnchors({0, 0}, {0, 0});
        coin.SetSizeDelta({70, 70});
        // A small spread around the start, so the coins leave as a handful.
        const float angle = static_cast<float>(i) * 2.4f;
        // Each coin turns 2.4 radians further round an ellipse 36 wide and 24 high from its
        // centre: coin 0 starts at x + 36, coin 1 at about x - 27, y + 16.
        coin.SetAnchoredPosition({canvasPoint.x + 36 * std::cos(angle), canvasPoint.y + 24 * std::sin(angle)});
        coin.SetBlocksRaycasts(false);
        ++inFlight;
        tweens->Move(coin, destination, kFlySeconds)
            .SetEase(Ease::InCubic)
            .SetDelay(kFlyStagger * i)
            .OnComplete([this, ref = coin.Ref(), guard = std::weak_ptr<int>(alive)] {
                // The coin hangs under the top node, not under the bar, so it is removed even when
                // the bar has gone; only what follows needs the bar.
                if (Node* landed = ref.Get())
                    landed->Destroy();
                if (guard.expired())
                    return;
                --inFlight;
                PulseIcon();
                // The first coin to land starts the count; later ones find holding false and only
                // pulse the icon.
                if (holding)
                    Release();
            });
        tweens->Scale(coin, 0.6f, kFlySeconds).SetEase(Ease::InQuad).SetDelay(kFlyStagger * i);
    }
    // No coin is in the air, so no landing will end the hold; it ends here instead of waiting for
    // the timer.
    if (inFlight == 0)
        Release();
}

void BuyCoinsBar::PulseIcon()
{
    if (!icon || root.Expired())
        return;
    // Landings can come closer together than one pulse lasts, so the old pulse is dropped and the
    // scale reset; otherwise the new yoyo would return to an enlarged size.
    tweens->Kill(*icon);
    icon->SetScale(1);
    tweens->Scale(*icon, 1.2f, 0.08).SetLoops(2, LoopType::Yoyo);
}

void BuyCoinsBar::Show(long long coins)
{
    shown = coins;
    if (numCoinsText && !root.Expired())
        numCoinsText->SetText(FormatCoins(coins));
}
