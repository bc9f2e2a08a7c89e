/*
 * Passes each ad request on to adapters whose own config entry enables the format, with config
 * order as the priority. Preloads and hiding the banner go to every enabled adapter; the other
 * requests go to a single one, the first that qualifies. For full-screen ads that also means being
 * ready, and the readiness answers use the same search as the shows, so both follow one rule.
 */
#include "game/ads/composite_ad_adapter.h"

#include "engine/core/log.h"
#include "game/ads/ad_adapter_registry.h"
#include "game/ads/ad_listeners.h"

namespace {

bool Enables(const IAdAdapter& adapter, bool AdConfig::*flag)
{
    // An adapter without a config counts as having every format disabled and is never picked. The
    // flag is a pointer to member, so one test serves all formats.
    const AdConfig* config = adapter.getConfig();
    return config && config->*flag;
}

} // namespace

void CompositeAdAdapter::init(const std::vector<AdConfig>& adConfigs, const AdAdapterRegistry& registry)
{
    for (const AdConfig& entry : adConfigs) {
        const std::string adID = entry.adID.value_or("");
        Log::Info("Initialize Ad:{}", adID);
        std::unique_ptr<IAdAdapter> adapter = registry.Create(adID);
        if (!adapter) {
            Log::Error("AdAdapter is Null![adID={}]", adID);
            continue;
        }
        // The adapter is started before it joins the chain. Skipped entries leave no gap: three
        // entries with an unknown second one give two adapters, in their original order. A second
        // call would append to the chain, not replace it.
        adapter->init(entry.appID, entry.appKey, entry);
        _adAdapters.push_back(std::move(adapter));
    }
}

void CompositeAdAdapter::Add(std::unique_ptr<IAdAdapter> adapter)
{
    // Null is dropped here because the loops over the chain dereference each adapter without a
    // check.
    if (adapter)
        _adAdapters.push_back(std::move(adapter));
}

void CompositeAdAdapter::init(const std::string&, const std::string&, const AdConfig&) { }

template <typename Also>
IAdAdapter* CompositeAdAdapter::First(bool AdConfig::*flag, Also also) const
{
    for (const auto& adapter : _adAdapters) {
        // The flag is tested first, so a disabled adapter is never asked whether it is ready. If
        // the first enabled adapter is not ready and the second is, the second is returned. The
        // chain keeps ownership of the result.
        if (Enables(*adapter, flag) && also(*adapter))
            return adapter.get();
    }
    return nullptr;
}

IAdAdapter* CompositeAdAdapter::First(bool AdConfig::*flag) const
{
    return First(flag, [](IAdAdapter&) { return true; });
}

void CompositeAdAdapter::preloadRewardVideoAd(bool vertical, std::shared_ptr<AdLoadListener> listener, bool isIgnoreReady)
{
    // All enabled adapters load, so a later one can stand in when an earlier one has nothing
    // ready. They share one listener object, which may therefore hear from several of them.
    for (const auto& adapter : _adAdapters) {
        if (Enables(*adapter, &AdConfig::enableReward))
            adapter->preloadRewardVideoAd(vertical, listener, isIgnoreReady);
    }
}

void CompositeAdAdapter::preloadInterstitialAd(
    int width, int height, bool vertical, std::shared_ptr<AdLoadListener> listener, bool isIgnoreReady)
{
    for (const auto& adapter : _adAdapters) {
        if (Enables(*adapter, &AdConfig::enableInterstitial))
            adapter->preloadInterstitialAd(width, height, vertical, listener, isIgnoreReady);
    }
}

void CompositeAdAdapter::hideBanner()
{
    for (const auto& adapter : _adAdapters) {
        if (Enables(*adapter, &AdConfig::enableBanner))
            adapter->hideBanner();
    }
}

void CompositeAdAdapter::showBannerAd(int width, int height, bool showAtTop, std::shared_ptr<AdShowListener> listener)
{
    // Banners have no readiness check, so the first enabled adapter gets the request whether or
    // not it has something to show.
    if (IAdAdapter* adapter = First(&AdConfig::enableBanner))
        adapter->showBannerAd(width, height, showAtTop, std::move(listener));
}

void CompositeAdAdapter::showInterstitialAd(std::shared_ptr<AdShowListener> listener, std::string_view position)
{
    // Readiness is asked again at the moment of the show, so the adapter used may differ from the
    // one behind an earlier canShowInterstitialAd(). If none is ready, the listener is released
    // without any of its handlers being called.
    if (IAdAdapter* adapter
        = First(&AdConfig::enableInterstitial, [](IAdAdapter& each) { return each.canShowInterstitialAd(); }))
        adapter->showInterstitialAd(std::move(listener), position);
}

void CompositeAdAdapter::showRewardVideo(std::shared_ptr<AdShowListener> listener, std::string_view position)
{
    if (IAdAdapter* adapter = First(&AdConfig::enableReward, [](IAdAdapter& each) { return each.canShowRewardAd(); }))
        adapter->showRewardVideo(std::move(listener), position);
}

bool CompositeAdAdapter::canShowRewardAd()
{
    return First(&AdConfig::enableReward, [](IAdAdapter& each) { return each.canShowRewardAd(); }) != nullptr;
}

bool CompositeAdAdapter::canShowInterstitialAd()
{
    return First(&AdConfig::enableInterstitial, [](IAdAdapter& each) { return each.canShowInterstitialAd(); })
        != nullptr;
}

void CompositeAdAdapter::showNative(float x, float y, float width, float height, std::string_view position)
{
    if (IAdAdapter* adapter = First(&AdConfig::enableNative))
        adapter->showNative(x, y, width, height, position);
}

void CompositeAdAdapter::hideNative()
{
    // Uses the same search as showNative, so the request to hide reaches the adapter that was
    // asked to show.
    if (IAdAdapter* adapter = First(&AdConfig::enableNative))
        adapter->hideNative();
}

void CompositeAdAdapter::showSplash()
{
    if (IAdAdapter* adapter = First(&AdConfig::enableSplash))
        adapter->showSplash();
}
