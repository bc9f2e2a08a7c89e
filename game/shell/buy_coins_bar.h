#pragma once

#include "engine/core/subscription.h"
#include "engine/scene/geometry.h"
#include "engine/scene/node.h"
#include "engine/tween/tween.h"

#include <memory>
#include <string>
#include <string_view>

class CoinsSystem;
class TemplateLoader;
class Text;
class TipsManager;
class TweenManager;

/// The coin display: the balance with thousands separators, kept up to date while it lives.
/// With tweens a change counts up or down to the new balance, and coins a window hands out
/// fly into the counter before it counts. Its buy button has no feature of its own yet and
/// says so.
class BuyCoinsBar {
public:
    /// What the bar animates with; the bar shows changes at once without it.
    struct Effects {
        TweenManager& tweens;
        TemplateLoader& templates;
    };

    /// root is a tree built from "Prefabs/UI/BuyCoinsBar" (text "numCoinsText", button
    /// "BuyBtn", the coin icon "Coin"). Everything handed in outlives this; tips and effects
    /// may be null.
    BuyCoinsBar(Node& root, CoinsSystem& coinsSystem, TipsManager* tips = nullptr, const Effects* effects = nullptr);
    ~BuyCoinsBar();
    BuyCoinsBar(const BuyCoinsBar&) = delete;
    BuyCoinsBar& operator=(const BuyCoinsBar&) = delete;

    /// Whole number with a comma every three digits: 1234567 -> "1,234,567".
    [[nodiscard]] static std::string FormatCoins(long long coins);

    /// Coins are about to be credited and will fly in: the counter waits for them (at most
    /// kHoldSeconds) before it counts up.
    void ExpectCoins();
    /// Sends a few coins from a canvas point to the counter; the first to land starts the count.
    void FlyCoinsFrom(Vec2 canvasPoint);

    /// The balance the counter shows now.
    [[nodiscard]] long long ShownCoins() const { return shown; }
    [[nodiscard]] bool Counting() const { return count.Active(); }
    [[nodiscard]] int CoinsInFlight() const { return inFlight; }

    static constexpr double kCountSeconds = 0.6;
    static constexpr double kHoldSeconds = 3.0;
    static constexpr int kFlyingCoins = 6;
    static constexpr double kFlySeconds = 0.55;
    static constexpr double kFlyStagger = 0.07;

private:
    void OnCoinsUpdated(int coins);
    void CountToTarget();
    void Release();
    void Show(long long coins);
    void PulseIcon();

    CoinsSystem& coinsSystem;
    TipsManager* tips;
    TweenManager* tweens = nullptr;
    TemplateLoader* templates = nullptr;
    NodeRef root;
    Text* numCoinsText = nullptr;
    Node* icon = nullptr;
    long long shown = 0;
    long long target = 0;
    bool holding = false;
    int inFlight = 0;
    TweenHandle count;
    TweenHandle holdTimer;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // guards the button and late tweens
    Subscription subscription; // last: unsubscribes before the members the listener uses go
};
