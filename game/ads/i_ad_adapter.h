#pragma once

#include "game/config/ad_config.h"

#include <memory>
#include <string>
#include <string_view>

class AdLoadListener;
class AdShowListener;

/// One ad network behind the facade, started with its config entry. Listeners are shared: the
/// caller fills one in, the facade may wrap its handlers, and the adapter keeps it until the
/// ad it was given for has ended. A listener may be absent where the operation says so.
class IAdAdapter {
public:
    virtual ~IAdAdapter() = default;

    virtual void init(const std::string& appID, const std::string& appKey, const AdConfig& config) = 0;
    virtual void preloadRewardVideoAd(bool vertical, std::shared_ptr<AdLoadListener> listener, bool isIgnoreReady) = 0;
    virtual void preloadInterstitialAd(
        int width, int height, bool vertical, std::shared_ptr<AdLoadListener> listener, bool isIgnoreReady)
        = 0;
    virtual void hideBanner() = 0;
    /// listener may be absent.
    virtual void showBannerAd(int width, int height, bool showAtTop, std::shared_ptr<AdShowListener> listener) = 0;
    virtual void showInterstitialAd(std::shared_ptr<AdShowListener> listener, std::string_view position) = 0;
    /// listener may be absent.
    virtual void showRewardVideo(std::shared_ptr<AdShowListener> listener, std::string_view position) = 0;
    [[nodiscard]] virtual bool canShowRewardAd() = 0;
    [[nodiscard]] virtual bool canShowInterstitialAd() = 0;
    /// A rectangle in screen pixels from the screen's top-left corner.
    virtual void showNative(float x, float y, float width, float height, std::string_view position) = 0;
    virtual void hideNative() = 0;
    virtual void showSplash() = 0;
    /// The entry the adapter was started with; null for one that has none (the composite).
    [[nodiscard]] virtual const AdConfig* getConfig() const = 0;
};
