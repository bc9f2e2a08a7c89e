#pragma once

#include "engine/core/clock.h"
#include "engine/platform/mediation_sdk.h"
#include "engine/scene/geometry.h"
#include "game/ads/i_ad_adapter.h"
#include "game/tracking/event_tracker.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class AnalyticsSdk;
class DataTrackingManager;
class GameClock;
class MainThreadDispatcher;
class WallClock;

/// The adapter over the mediation SDK: starts it with the entry's account, keeps one load per
/// full-screen format in flight (a busy flag that times out), answers readiness from the SDK,
/// shows ads, and turns the SDK's callbacks into listener calls, analytics events and revenue
/// reports. Every SDK callback is handed to the main thread before it touches any state, so
/// it may come from any thread. A rewarded video's close reaches the listener's close handler
/// only when the video was rewarded; otherwise its dismiss handler.
class UparpuAdAdapter final : public IAdAdapter {
public:
    struct Services {
        MediationSdk& sdk;
        MainThreadDispatcher& dispatcher;
        DataTrackingManager& tracking;
        AnalyticsSdk& analytics; // the ad-attribution reports
        const GameClock& clock; // busy time-outs
        const WallClock& wall; // error-report intervals, transaction ids
        std::function<Vec2()> screenSize; // pixels
        std::string channelId;
        /// Revenue reports are the network's revenue times this.
        double revenueFactor = 7.0;
        /// Closes from this network count as rewarded whatever they say.
        int alwaysRewardedNetwork = 15;
    };

    /// The placement the banner's impressions and clicks are reported under: the banner is
    /// one placement of its own, whichever screen it lies under.
    static constexpr std::string_view kBannerPosition = "Banner";

    explicit UparpuAdAdapter(Services services);
    ~UparpuAdAdapter() override;
    UparpuAdAdapter(const UparpuAdAdapter&) = delete;
    UparpuAdAdapter& operator=(const UparpuAdAdapter&) = delete;

    /// The splash placement straight to the SDK, as the early launch splash asks before any
    /// adapter has started.
    static void showSplash(MediationSdk& sdk, const std::string& splashID);

    void init(const std::string& appID, const std::string& appKey, const AdConfig& config) override;
    void preloadRewardVideoAd(bool vertical, std::shared_ptr<AdLoadListener> listener, bool isIgnoreReady) override;
    void preloadInterstitialAd(int width, int height, bool vertical, std::shared_ptr<AdLoadListener> listener,
        bool isIgnoreReady) override;
    void hideBanner() override;
    void showBannerAd(int width, int height, bool showAtTop, std::shared_ptr<AdShowListener> listener) override;
    void showInterstitialAd(std::shared_ptr<AdShowListener> listener, std::string_view position) override;
    void showRewardVideo(std::shared_ptr<AdShowListener> listener, std::string_view position) override;
    [[nodiscard]] bool canShowRewardAd() override;
    [[nodiscard]] bool canShowInterstitialAd() override;
    void showNative(float x, float y, float width, float height, std::string_view position) override;
    void hideNative() override;
    void showSplash() override;
    [[nodiscard]] const AdConfig* getConfig() const override { return &_adConfig; }

    void RewardErrorReport(std::string_view id, std::string_view message);
    void InterstitialErrorReport(std::string_view id, std::string_view message);
    /// Reports the counted load failures once reportInterval has passed since the last report.
    void ErrorReport();
    void loadBannerAd();

    /// The network's name for a firm id ("NoNetworkName" for one not in the table).
    [[nodiscard]] static std::string NetworkName(int networkFirmId);

    // State, for the game and tests.
    [[nodiscard]] bool Initialized() const { return initialized; }
    [[nodiscard]] bool RewardBusy() const { return reward.busySince.has_value(); }
    [[nodiscard]] bool InterstitialBusy() const { return interstitial.busySince.has_value(); }

private:
    class CallbackBase;
    class InitListener;
    class UparpuRewardCallback;
    class UparpuInterstitialCallback;
    class UparpuBannerCallback;
    /// One full-screen format's load state.
    struct Format {
        std::optional<double> busySince; // seconds of real time; absent: no load in flight
        void SetBusy(double now)
        {
            if (!busySince)
                busySince = now;
        }
        void ClearBusy() { busySince.reset(); }
        [[nodiscard]] bool BusyTimedOut(double now, int seconds) const
        {
            return busySince && now - *busySince >= seconds;
        }
    };
    enum class Kind { Reward, Interstitial };

    void Preload(Kind kind, std::shared_ptr<AdLoadListener> listener, bool isIgnoreReady);
    /// Runs an SDK callback's work on the main thread, while this adapter lives.
    void OnMain(std::function<void()> work);
    [[nodiscard]] double Now() const;
    void TrackAd(std::string_view eventName, std::string_view position, const AdImpressionInfo& info);
    void ReportImpression(std::string_view type, const AdImpressionInfo& info);

    // The SDK's callbacks, each already on the main thread.
    void OnRewardLoaded();
    void OnRewardLoadFail(const std::string& unitId, int code, const std::string& message);
    void OnRewardPlayStart(const std::string& unitId, const AdImpressionInfo& info);
    void OnRewardPlayFail(const std::string& unitId, int code, const std::string& message);
    void OnRewardClicked(const AdImpressionInfo& info);
    void OnRewardClosed(const std::string& unitId, bool isReward);
    void OnInterstitialLoaded(const std::string& unitId);
    void OnInterstitialLoadFail(const std::string& unitId, int code, const std::string& message);
    void OnInterstitialShow(const std::string& unitId, const AdImpressionInfo& info);
    void OnInterstitialClose(const std::string& unitId);
    void OnBannerLoaded();

    Services services;
    AdConfig _adConfig;
    bool initialized = false; // set by a successful start only
    bool bannerLoaded = false;
    bool needShowBanner = false;
    bool firstShowBanner = true;
    Format reward;
    Format interstitial;
    bool isRewarded = false;
    std::shared_ptr<AdShowListener> rewardShowListener;
    std::shared_ptr<AdShowListener> interstitialShowListener;
    std::shared_ptr<AdLoadListener> rewardLoadListener;
    std::shared_ptr<AdLoadListener> interstitialLoadListener;
    std::string lastRewardPosition;
    std::string lastInterstitialPosition;
    std::map<std::string, int> rewardErrorDic;
    std::map<std::string, int> interstitialErrorDic;
    std::optional<WallClock::TimePoint> lastSendErrorTime; // absent: never
    // The SDK and the dispatcher may hold the callbacks after this adapter has gone; they
    // reach it through this token only.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    // The SDK's listeners, one per format; shared with the SDK, which holds them while set.
    std::shared_ptr<UparpuRewardCallback> _rewardCallback;
    std::shared_ptr<UparpuInterstitialCallback> _interstitialCallback;
    std::shared_ptr<UparpuBannerCallback> _bannerCallback;
};
