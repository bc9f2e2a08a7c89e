#pragma once

#include "engine/core/subscription.h"
#include "engine/scene/node.h"
#include "game/shell/lives_system.h"

#include <memory>
#include <string>

class Text;
class TipsManager;
class TweenManager;
class UIManager;
struct GameplayConstants;

/// The lives display: the number of lives, the time to the next one (or "full"), and a buy
/// button that opens the buy-lives window while lives are missing. Follows the lives system
/// while it lives.
class BuyLivesBar {
public:
    /// root is a tree built from "Prefabs/UI/BuyLivesBar" (texts "numLivesText" and
    /// "timeToNextLifeText", button "BuyBtn"). Everything handed in outlives this; tips may
    /// be null (the full message then goes to the log).
    /// With tweens, a lost life shakes the heart.
    BuyLivesBar(Node& root, LivesSystem& livesSystem, const GameplayConstants& constants, UIManager& windows,
        TipsManager* tips, TweenManager* tweens = nullptr);

    /// The buy button.
    void OnBuyClicked();

    /// Minutes and seconds of the time left, "05:00"; never below "00:00".
    [[nodiscard]] static std::string FormatCountdown(LivesSystem::Duration timeSpan);

    static constexpr std::string_view kFullText = "<size=70>已满</size>";
    static constexpr std::string_view kLivesFullToast = "体力已满";
    /// The heart rocks this far either way, in this many half-swings of this length.
    static constexpr float kShakeDegrees = 14;
    static constexpr int kShakeHalfSwings = 6;
    static constexpr double kShakeHalfSwing = 0.06;

    [[nodiscard]] bool HeartShaking() const;

private:
    void OnCountdownUpdated(LivesSystem::Duration timeSpan, int lives);
    void OnCountdownFinished(int lives);
    void SetLives(int lives);
    void ShakeHeart();
    void SetText(Text* text, std::string value) const;

    LivesSystem& livesSystem;
    const GameplayConstants& constants;
    UIManager& windows;
    TipsManager* tips;
    TweenManager* tweens;
    NodeRef root;
    Node* heart = nullptr;
    int shownLives = -1;
    Text* numLivesText = nullptr;
    Text* timeToNextLifeText = nullptr;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // guards the buy button's listener
    Subscription livesChanged;
    Subscription subscription; // last: unsubscribes before the members the listeners use go
};
