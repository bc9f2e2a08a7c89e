#pragma once

#include "game/ads/i_ad_adapter.h"

#include <functional>

/// An adapter with no ad network behind it, for builds without one: every ad is ready, and a
/// full-screen show reports a close at once, inside the show call.
class DebugAdAdapter final : public IAdAdapter {
public:
    /// Sends an event to the own tracker only (not through the fan-out); may be empty.
    using OwnTrack = std::function<void(std::string_view eventName)>;

    explicit DebugAdAdapter(OwnTrack ownTrack = {});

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

private:
    OwnTrack ownTrack;
    AdConfig _adConfig;
};
