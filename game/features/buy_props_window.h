#pragma once

#include "game/shell/window_base.h"

#include <functional>
#include <memory>
#include <string_view>

class BuyBoosterButton;
class CoinsSystem;
class KeyValueStore;
class SoundManager;
class Text;
class TipsManager;
struct GameplayConstants;
struct LevelAds;

/// The window that gives hint props, by a rewarded video or for coins; opened by the hint
/// button when no prop is left.
class BuyPropsWindow final : public WindowBase {
public:
    struct Services {
        KeyValueStore& store;
        CoinsSystem& coins;
        const GameplayConstants& constants;
        SoundManager* sounds; // null: no sound
        TipsManager* tips; // null: the tip goes to the log
        const LevelAds& ads;
        /// The level's hint button, null while there is none. Asked each time it is needed:
        /// the level, and its button, are built anew with the main scene.
        std::function<BuyBoosterButton*()> hintButton;
    };

    /// Props one purchase gives.
    static constexpr int kPropsPerPurchase = 3;
    static constexpr std::string_view kPlacement = "BuyPopButton";
    static constexpr std::string_view kNotEnoughCoins = "金币不足";

    explicit BuyPropsWindow(Services services);

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;
    void OnHide() override;

    /// The video button.
    void VideoBuy();
    /// The coins button.
    void GoldBuy();

private:
    void AddProps();

    Services services;
    Text* Price = nullptr; // the cost in coins, from the tunables
    Node* videoButton = nullptr; // greyed while no rewarded video can be shown
    int num = kPropsPerPurchase;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // the video's reward may come late
};
