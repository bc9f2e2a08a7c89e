#pragma once

#include "engine/core/subscription.h"
#include "game/shell/window_base.h"

#include <memory>
#include <string_view>

class CoinsSystem;
class LivesSystem;
class SoundManager;
class Text;
class TipsManager;
struct GameplayConstants;
struct LevelAds;

/// The window that refills the lives, by a rewarded video or for coins; opened when the
/// player wants to play without a life.
class BuyLivesWindow final : public WindowBase {
public:
    struct Services {
        LivesSystem& lives;
        CoinsSystem& coins;
        const GameplayConstants& constants;
        SoundManager* sounds; // null: no sound
        TipsManager* tips; // null: the tip goes to the log
        const LevelAds& ads;
    };

    static constexpr std::string_view kPlacement = "BuyLive";
    static constexpr std::string_view kLivesFull = "体力已满";
    static constexpr std::string_view kNotEnoughCoins = "金币不足";

    explicit BuyLivesWindow(Services services);

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;
    void OnHide() override;

    /// The video button.
    void VideoRecover();
    /// The coins button.
    void GoldRecover();

private:
    void UpdateLives();
    void Tip(std::string_view text) const;
    [[nodiscard]] bool LivesFull() const;

    Services services;
    Text* Price = nullptr; // the cost in coins, from the tunables
    Node* videoButton = nullptr; // greyed while no rewarded video can be shown
    Text* Lives = nullptr;
    Subscription countdown;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // the video's reward may come late
};
