#pragma once

#include "engine/scene/geometry.h"
#include "game/ads/ad_bubble.h"
#include "game/shell/window_base.h"

#include <functional>
#include <memory>
#include <string_view>

class CoinsSystem;
class LivesSystem;
class Random;
class Text;
class TipsManager;

/// The reward window of a tapped ad bubble: a few lives or coins, taken as they are by closing
/// the window or doubled by watching a rewarded video. A native ad sits under the offer while
/// the window is up, in place of the banner, from the moment the window has popped in.
class AdBubbleWindow final : public WindowBase {
public:
    /// The ad calls the window makes; an empty one is skipped (a video then cannot be asked for).
    struct Ads {
        std::function<void()> hideBanner;
        std::function<void()> showBanner;
        std::function<void(Rect area, std::string_view position)> showNative;
        std::function<void()> hideNative;
        /// Asks the ad policy for a rewarded video; onReward runs after a rewarded close. False when
        /// none could be shown (the policy has said why).
        std::function<bool(std::string_view placement, std::function<void()> onReward)> showRewardVideo;
    };
    struct Services {
        LivesSystem& lives;
        CoinsSystem& coins;
        TipsManager* tips; // null: the toast goes to the log
        Random& random;
        const Ads& ads; // read on every call, so it may be filled in after the window is made
    };

    static constexpr std::string_view kNativePosition = "AdBubble";
    /// Reward video placements are this followed by the type's name.
    static constexpr std::string_view kPlacementPrefix = "AdBubble_";
    static constexpr std::string_view kLivesTitle = "恭喜获得{0}体力";
    static constexpr std::string_view kGoldTitle = "恭喜获得{0}金币";
    static constexpr std::string_view kLivesFull = "体力已满";

    explicit AdBubbleWindow(Services services);

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;
    /// Places the native ad over its part of the window, now at its full size.
    void OnLaidOut() override;
    void OnHide() override;
    /// The close button and every other way of closing: the plain offer.
    void Close() override { CloseHandler(); }

    void CloseHandler();
    /// The watch button: the doubled offer once the video was watched to the end.
    void AdBtnHandler();
    void Reward(AdBubbleType rewardType, int multiple, int amount);
    /// Hides the native ad and the window.
    void WindowClose();

    /// The offer of this showing.
    AdBubbleType type = AdBubbleType::gold;
    int reward = 0;

private:
    void Show(AdBubbleType shownType);
    void Tip(std::string_view text) const;

    Services services;
    Text* rewardTitle = nullptr;
    Node* rewardImage = nullptr; // holds one picture per type, named as the types are
    Node* native = nullptr;
    bool shown = false; // between a showing and its close: a late video reward after it is dropped
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
