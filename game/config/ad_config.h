#pragma once

#include <optional>
#include <string>
#include <vector>

/// One ad network's entry of the config: which adapter serves it, which ad formats it serves,
/// its account and placement ids, and how its loads behave.
struct AdConfig {
    using IsFieldRecord = void;

    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        visit("adID", self.adID);
        visit("enableInterstitial", self.enableInterstitial);
        visit("enableReward", self.enableReward);
        visit("enableBanner", self.enableBanner);
        visit("enableNative", self.enableNative);
        visit("enableSplash", self.enableSplash);
        visit("enableReenterAd", self.enableReenterAd);
        visit("appID", self.appID);
        visit("appKey", self.appKey);
        visit("rewardID", self.rewardID);
        visit("interstitialID", self.interstitialID);
        visit("bannerID", self.bannerID);
        visit("nativeID", self.nativeID);
        visit("splashID", self.splashID);
        visit("debug", self.debug);
        visit("loadTimeout", self.loadTimeout);
        visit("enableErrorReport", self.enableErrorReport);
        visit("reportInterval", self.reportInterval);
        visit("isIgnoreReady", self.isIgnoreReady);
        visit("isIgnoreBusy", self.isIgnoreBusy);
        visit("trackingRevenue", self.trackingRevenue);
        visit("testDevices", self.testDevices);
        visit("extraInfo", self.extraInfo);
        visit("atadInfoParameters", self.atadInfoParameters);
        visit("showAtadInfoParameters", self.showAtadInfoParameters);
    }

    /// A load in flight longer than loadTimeout is given up at the next preload.
    [[nodiscard]] bool checkLoadTimeout() const { return loadTimeout > 0; }

    std::optional<std::string> adID; // names the adapter: first letter upper-cased + "AdAdapter"
    bool enableInterstitial = false;
    bool enableReward = false;
    bool enableBanner = false;
    bool enableNative = false;
    bool enableSplash = false;
    bool enableReenterAd = true;
    std::string appID;
    std::string appKey;
    std::string rewardID;
    std::string interstitialID;
    std::string bannerID;
    std::string nativeID;
    std::string splashID;
    bool debug = false;
    int loadTimeout = 0; // seconds; 0 or less: never
    bool enableErrorReport = false;
    int reportInterval = 60; // seconds between load-failure reports
    bool isIgnoreReady = false;
    bool isIgnoreBusy = false;
    bool trackingRevenue = false;
    std::string testDevices;
    std::string extraInfo;
    std::vector<std::string> atadInfoParameters;
    bool showAtadInfoParameters = false;
};
