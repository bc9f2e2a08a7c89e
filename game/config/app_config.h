#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KeyValueStore;
class Settings;

/// One language's block of the app config: the remote config URL and the usage-analytics key.
struct LocalizedConfig {
    using IsFieldRecord = void;

    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        visit("lang", self.lang);
        visit("configURL", self.configURL);
        visit("talkingDataKey", self.talkingDataKey);
        visit("logo", self.logo);
        visit("iosLangName", self.iosLangName);
        visit("applicationName", self.applicationName);
    }

    std::string lang; // "cn" or "en"
    std::string configURL; // {0} app version, {1} Unix milliseconds; may hold ${settings}
    std::string talkingDataKey;
    std::string logo;
    std::string iosLangName;
    std::string applicationName;
};

struct KeyValuePair {
    using IsFieldRecord = void;

    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        visit("key", self.key);
        visit("value", self.value);
    }

    std::string key;
    std::string value;
};

/// The config every build carries: the per-language remote config URL, the analytics keys,
/// the distribution channel and the event-name mappings of two analytics SDKs, and keys only
/// the build process reads. Read once at start from Configs/AppConfig.json.
class AppConfig {
public:
    using IsFieldRecord = void;
    static constexpr const char* CHANNEL_ID_KEY = "__CHANNEL_ID__";

    /// Reads the file; a missing or broken file is an error in the log and the defaults.
    [[nodiscard]] static AppConfig Load(const std::filesystem::path& file);

    /// "cn" for a Chinese system language (a "zh" locale, Chinese, ChineseSimplified,
    /// ChineseTraditional), "en" for any other.
    [[nodiscard]] static std::string LangFor(std::string_view systemLanguage);

    /// Fills the event maps from their pair lists and logs the channel; an odd list is an
    /// error that stops it there.
    void init(KeyValueStore& store);

    /// The first block of the language, else the first block (an empty one when there is none).
    [[nodiscard]] const LocalizedConfig& GetLocalizedConfig(std::string_view langName) const;
    /// The channel recorded the first time the app ran, else this build's.
    [[nodiscard]] std::string GetChannelID(KeyValueStore& store) const;
    [[nodiscard]] std::optional<std::string> GetTrackingIOEvent(std::string_view eventName) const;
    [[nodiscard]] std::optional<std::string> GetThinkingdatEvent(std::string_view eventName) const;

    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        visit("localizedConfigs", self.localizedConfigs);
        visit("channelID", self.channelID);
        visit("trackingIOKey", self.trackingIOKey);
        visit("trackingIOManualInit", self.trackingIOManualInit);
        visit("trackingIOEvent", self.trackingIOEvent);
        visit("thinkingdataKey", self.thinkingdataKey);
        visit("thinkingdataAppcode", self.thinkingdataAppcode);
        visit("thinkingdataUrl", self.thinkingdataUrl);
        visit("thinkingdatEvent", self.thinkingdatEvent);
        visit("appFlyersKey", self.appFlyersKey);
        visit("RangersAppLogId", self.RangersAppLogId);
        visit("version", self.version);
        // Read by the build process only.
        visit("applicationID", self.applicationID);
        visit("fakeApplicationID", self.fakeApplicationID);
        visit("applicationName", self.applicationName);
        visit("buildNumber", self.buildNumber);
        visit("target", self.target);
        visit("adjustKey", self.adjustKey);
        visit("iosInfoPlist", self.iosInfoPlist);
        visit("isRequestPermission", self.isRequestPermission);
        visit("isGooglePlay", self.isGooglePlay);
    }

    std::vector<LocalizedConfig> localizedConfigs;
    std::string channelID = "default";
    std::string trackingIOKey;
    bool trackingIOManualInit = false;
    std::vector<std::string> trackingIOEvent; // pairs: game event name, SDK event name
    std::string thinkingdataKey; // the event-analytics tracker exists only when set
    std::string thinkingdataAppcode;
    std::string thinkingdataUrl;
    std::vector<std::string> thinkingdatEvent;
    std::string appFlyersKey;
    std::string RangersAppLogId;
    std::optional<std::string> version;

    std::string applicationID;
    std::string fakeApplicationID;
    std::string applicationName;
    std::string buildNumber;
    std::string target;
    std::optional<std::string> adjustKey;
    std::vector<KeyValuePair> iosInfoPlist;
    bool isRequestPermission = true;
    bool isGooglePlay = false;

    std::map<std::string, std::string, std::less<>> trackingIOEventDict;
    std::map<std::string, std::string, std::less<>> thinkingdatEventDict;
};
