#pragma once

#include "game/ads/i_ad_adapter.h"

#include <vector>

class AdAdapterRegistry;

/// The chain behind the facade: one started adapter per config entry, in config order, and
/// every request routed to the adapters whose own entry enables that ad format. A show that
/// finds no ready adapter does nothing; with no adapters every answer is false and every
/// request a no-op.
class CompositeAdAdapter final : public IAdAdapter {
public:
    /// Creates and starts one adapter per entry; an entry naming no registered class is
    /// logged as an error and skipped.
    void init(const std::vector<AdConfig>& adConfigs, const AdAdapterRegistry& registry);
    /// Adds an adapter that is already started (its entry is read through getConfig()).
    void Add(std::unique_ptr<IAdAdapter> adapter);
    [[nodiscard]] std::size_t Count() const { return _adAdapters.size(); }

    /// A composite is never started as an entry's adapter: this does nothing.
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
    [[nodiscard]] const AdConfig* getConfig() const override { return nullptr; }

private:
    /// The first adapter whose entry has the flag set (and that passes `also`), or null.
    template <typename Also>
    IAdAdapter* First(bool AdConfig::*flag, Also also) const;
    IAdAdapter* First(bool AdConfig::*flag) const;

    std::vector<std::unique_ptr<IAdAdapter>> _adAdapters; // config order
};
