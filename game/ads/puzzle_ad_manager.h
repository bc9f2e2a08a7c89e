#pragma once

#include <functional>
#include <memory>
#include <string_view>

class AdManager;

/// The game's way to full-screen ads: a feature asks for a reward video (or the level end for
/// an interstitial) by placement, and gets a readiness check, a toast saying why when nothing can
/// be shown, and its callback when the ad is over. After a run of refused reward requests the
/// toast suggests restarting the game.
class PuzzleADManager {
public:
    struct Services {
        AdManager& ads;
        /// Shows a toast.
        std::function<void(std::string_view text)> toast;
        /// Whether the device reports any internet reachability.
        std::function<bool()> internetReachable;
        /// Refusals in a row from which the toast suggests a restart (the config's rewardADTipsCount).
        std::function<int()> rewardADTipsCount;
    };

    static constexpr std::string_view kNotReadyToast = "视频还没准备好，请稍后再试";
    static constexpr std::string_view kNoNetworkToast = "连接失败，请检查您的网络";
    static constexpr std::string_view kRestartToast = "视频还没准备好，请尝试重启游戏";

    explicit PuzzleADManager(Services services);

    /// Asks for a reward video for the placement; true when one was requested. callback runs
    /// after a rewarded close and never earlier; notRewarded (may be empty) runs instead when
    /// the video ends without a reward or fails to play. At most one of them runs, once.
    bool ShowRewardVideo(std::string_view position, std::function<void()> callback,
        std::function<void()> notRewarded = {});
    /// Asks for an interstitial for the placement; true when one was requested, and callback
    /// runs once when it is over, however it ended. Nothing ready: false, no toast.
    bool ShowInterstitialVideo(std::string_view position, std::function<void()> callback);

    /// Reward requests refused in a row since the last one that was shown.
    [[nodiscard]] int FailedShowCount() const { return failedShowCount; }
    /// Rewarded closes this run, each of which ran its request's callback.
    [[nodiscard]] int RewardsGranted() const { return *rewardsGranted; }

private:
    void Tip(std::string_view text) const;

    Services services;
    int failedShowCount = 0;
    // Shared with the listeners, which may outlive the policy.
    std::shared_ptr<int> rewardsGranted = std::make_shared<int>(0);
};
