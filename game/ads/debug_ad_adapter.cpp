/*
 * Stands in for an ad network by logging each request and answering at once. It keeps its config
 * entry so that the chain can read the format flags and the full-screen shows can report the
 * configured ad ids. Those shows send an event to the tracker first and then report the close.
 */
#include "game/ads/debug_ad_adapter.h"

#include "engine/core/log.h"
#include "game/ads/ad_listeners.h"

DebugAdAdapter::DebugAdAdapter(OwnTrack ownTrack)
    : ownTrack(std::move(ownTrack))
{
}

void DebugAdAdapter::init(const std::string&, const std::string&, const AdConfig& config)
{
    Log::Info("init debug ad!");
    // A copy is kept because getConfig() hands out its address for as long as the adapter lives.
    _adConfig = config;
}

void DebugAdAdapter::preloadRewardVideoAd(bool, std::shared_ptr<AdLoadListener>, bool)
{
    Log::Info("preload debug reward ad!");
}

void DebugAdAdapter::preloadInterstitialAd(int, int, bool, std::shared_ptr<AdLoadListener>, bool)
{
    Log::Info("preload debug interstitial ad!");
}

void DebugAdAdapter::hideBanner() { Log::Info("hide debug banner!"); }

void DebugAdAdapter::showBannerAd(int, int, bool, std::shared_ptr<AdShowListener>) { Log::Info("show debug banner!"); }

void DebugAdAdapter::showInterstitialAd(std::shared_ptr<AdShowListener> listener, std::string_view)
{
    Log::Info("show debug interstitial ad!");
    // Calling an empty std::function throws, so a missing tracker is checked for.
    if (ownTrack)
        ownTrack("DebugInterstitial");
    // The close is reported before this method returns, so callers must have their state ready
    // before they ask for the show.
    if (listener)
        listener->onClose(_adConfig.interstitialID);
}

void DebugAdAdapter::showRewardVideo(std::shared_ptr<AdShowListener> listener, std::string_view)
{
    Log::Info("show debug reward ad!");
    if (ownTrack)
        ownTrack("DebugReward");
    // A show may come without a listener (no preload after close and none from the caller).
    if (listener)
        listener->onClose(_adConfig.rewardID);
}

bool DebugAdAdapter::canShowRewardAd()
{
    Log::Info("canShowRewardAd debug!");
    // Since this is always true, a search for a ready adapter stops here if the entry enables
    // rewards, and adapters later in the config are not reached.
    return true;
}

bool DebugAdAdapter::canShowInterstitialAd()
{
    Log::Info("canShowInterstitialAd debug!");
    return true;
}

void DebugAdAdapter::showNative(float, float, float, float, std::string_view) { Log::Info("show debug native"); }

void DebugAdAdapter::hideNative() { Log::Info("hide debug native"); }

void DebugAdAdapter::showSplash() { Log::Info("show debug splash"); }
