#pragma once

#include "engine/scene/draw_list.h"

#include <functional>
#include <string_view>

/// The ad calls of the level and its windows. The ads module connects them; one left empty
/// means that no ad module is there: no banner or native ad is shown, a rewarded video grants
/// nothing, and the level-end policy goes on at once as when no ad is due.
struct LevelAds {
    std::function<void()> hideBanner;
    std::function<void()> showBanner;
    /// A native ad in a canvas rectangle, by its position name ("Native_GameEnd").
    std::function<void(Rect area, std::string_view position)> showNative;
    std::function<void()> hideNative;
    /// The last native ad shown, again where it was (a window over it has closed).
    std::function<void()> showLastNative;
    /// A rewarded video by placement ("BuyLive", "BuyPopButton"); onReward runs only after a
    /// rewarded close.
    std::function<void(std::string_view placement, std::function<void()> onReward)> showRewardedVideo;
    /// The level-end policy: counts finished levels, may show an ad, then calls back.
    std::function<void(std::function<void()> callback)> levelEnd;

    void HideBanner() const
    {
        if (hideBanner)
            hideBanner();
    }
    void ShowBanner() const
    {
        if (showBanner)
            showBanner();
    }
    void ShowNative(Rect area, std::string_view position) const
    {
        if (showNative)
            showNative(area, position);
    }
    void HideNative() const
    {
        if (hideNative)
            hideNative();
    }
    void ShowLastNative() const
    {
        if (showLastNative)
            showLastNative();
    }
    /// Whether a rewarded video can be asked for at all; video buttons grey out without.
    [[nodiscard]] bool CanShowRewardedVideo() const { return static_cast<bool>(showRewardedVideo); }
    /// False when no ad module is connected (nothing is shown or granted).
    bool ShowRewardedVideo(std::string_view placement, std::function<void()> onReward) const
    {
        if (!showRewardedVideo)
            return false;
        showRewardedVideo(placement, std::move(onReward));
        return true;
    }
    void LevelEnd(std::function<void()> callback) const
    {
        if (levelEnd)
            levelEnd(std::move(callback));
        else
            callback();
    }
};
