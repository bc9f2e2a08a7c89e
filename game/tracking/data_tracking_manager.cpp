/*
 * Sends each game event to the registered trackers and then to the analytics SDK channels that are
 * set up. Init picks the keys from the config, starts the channels and already sends the first
 * events, so trackers have to be registered before it to receive them. Base events take a shorter
 * way, straight to the game's own tracker. A standard exception in one tracker is logged and does
 * not keep the event from the others. The config is held by pointer and is read again when events
 * are mapped.
 */
#include "game/tracking/data_tracking_manager.h"

#include "engine/core/log.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/storage/key_value_store.h"
#include "game/config/app_config.h"
#include "game/tracking/zelvo_data_tracker.h"
#include "game/util/game_utils.h"

#include <cxxabi.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <exception>

namespace {

using Parameters = DataTracker::Parameters;

// Falls back to the raw type name when demangling fails. The demangled text comes from malloc, so
// it is copied into the string and then released with free, which accepts null.
std::string ClassName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

/// Every member of a JSON object as text: strings as they are, anything else as its JSON.
Parameters TextMembers(const nlohmann::json& object)
{
    // The members 3 and "x" become the texts 3 and x: dump() would put quotes around a string,
    // hence the separate case.
    Parameters entries;
    for (const auto& [key, value] : object.items())
        entries.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
    return entries;
}

} // namespace

DataTrackingManager::DataTrackingManager(Services services)
    : services(std::move(services))
{
}

DataTrackingManager::~DataTrackingManager()
{
    services.sdk.Call(AnalyticsSdkKind::UsageAnalytics, "onKillProcess", {});
    Log::Info("onDestroy");
}

// Accepts one tracker per concrete class, because GetTracker looks them up by type. A second one
// of the same class is logged and destroyed when the function returns; null is ignored.
void DataTrackingManager::RegisterTracker(std::unique_ptr<DataTracker> tracker)
{
    if (!tracker)
        return;
    // Taken before the pointer is moved into the list. With a virtual base, typeid of the object
    // gives its real class, not DataTracker.
    const std::type_index type(typeid(*tracker));
    for (const auto& entry : _dataTrackers) {
        if (entry.first == type) {
            Log::Error("Tracker [{}] has been registered!", ClassName(typeid(*tracker)));
            return;
        }
    }
    _dataTrackers.emplace_back(type, std::move(tracker));
}

void DataTrackingManager::Init(const AppConfig& config)
{
    // Set before the other Init runs, as that one reads the attribution key, the manual-init flag
    // and the application ID through it. The config must stay alive as long as events are sent.
    appConfig = &config;
    const std::string& talkingDataKey
        = config.GetLocalizedConfig(AppConfig::LangFor(services.systemLanguage)).talkingDataKey;
    const std::string channelID = config.GetChannelID(services.store);
    Init(talkingDataKey, channelID, config.appFlyersKey);
    if (!config.RangersAppLogId.empty()) {
        services.sdk.Call(AnalyticsSdkKind::AppLog, "Init", {config.RangersAppLogId, "default"});
        services.sdk.Call(AnalyticsSdkKind::AppLog, "setEnableLog", {"true"});
        services.sdk.Call(AnalyticsSdkKind::AppLog, "setEnablePlay", {"true"});
    }
}

// Also works without a config: each use of appConfig is guarded, and attribution then runs only if
// its key was set beforehand.
void DataTrackingManager::Init(
    std::string_view talkingDataKey, std::string_view channelID, std::string_view appFlyersKey)
{
    AnalyticsSdk& sdk = services.sdk;
    sdk.Call(AnalyticsSdkKind::UsageAnalytics, "setLogEnabled", {"true"});
    sdk.Call(AnalyticsSdkKind::UsageAnalytics, "init", {std::string(talkingDataKey), std::string(channelID)});
    sdk.Call(AnalyticsSdkKind::UsageAnalytics, "setExceptionReportEnabled", {"true"});

    // A key that is already set wins over the one in the config.
    if (TrackingIOKey.empty() && appConfig)
        TrackingIOKey = appConfig->trackingIOKey;
    Log::Info("TrackingIO Key:{}", TrackingIOKey);
    // With manual init the key is kept but the channel is not started here; trackEvent looks only
    // at the key and still passes mapped events on.
    if (!TrackingIOKey.empty() && !(appConfig && appConfig->trackingIOManualInit)) {
        Log::Info("Init TrackingIO...");
        sdk.Call(AnalyticsSdkKind::AdAttribution, "init", {TrackingIOKey, std::string(channelID)});
    }

    const auto [width, height] = services.screenSize ? services.screenSize() : std::pair {0, 0};
    // On a first Init the install-attribution key is not stored yet, so trackEvent returns before
    // that channel and this event goes to the others only.
    trackEvent("EnterGame", {{"ScreenWidth", std::to_string(width)}, {"ScreenHeight", std::to_string(height)}});
    TrackBase("Base_StartGame");

    if (!appFlyersKey.empty())
        InitAppsFlyer(appFlyersKey);
}

void DataTrackingManager::InitAppsFlyer(std::string_view appFlyersKey)
{
    // Storing the key is what opens the install-attribution part of trackEvent, which returns
    // early while it is empty.
    _appFlyersKey = appFlyersKey;
    services.sdk.Call(AnalyticsSdkKind::InstallAttribution, "setAppsFlyerKey", {_appFlyersKey});
    services.sdk.Call(AnalyticsSdkKind::InstallAttribution, "setAppID", {appConfig ? appConfig->applicationID : ""});
    services.sdk.Call(AnalyticsSdkKind::InstallAttribution, "init", {_appFlyersKey, "DataTrackingManager"});
}

void DataTrackingManager::trackEvent(std::string_view eventName, const Parameters& parameters)
{
    // An empty map is passed on as null, so the SDK gets the event name alone, without label or
    // JSON.
    trackEvent(eventName, parameters.empty() ? nullptr : &parameters, nullptr);
}

void DataTrackingManager::trackEvent(
    std::string_view eventName, const Parameters* parameters, const Parameters* atadInfoParameters)
{
    const std::string jsonParams = parameters ? GameUtils::DictionaryToJson(*parameters) : std::string();
    Log::Info("+++++++++++++++++++++trackEvent:{}, jsonParams:{}", eventName, jsonParams);
    const std::string label = GameUtils::GetUserLabel(services.store);

    for (const auto& [type, tracker] : _dataTrackers) {
        try {
            // Caught for each tracker separately, so the loop goes on to the next one.
            tracker->trackEvent(eventName, label, parameters, atadInfoParameters);
        } catch (const std::exception& exception) {
            Log::Error("tracker [{}] failed on {}: {}", ClassName(typeid(*tracker)), eventName, exception.what());
        }
    }

    AnalyticsSdk& sdk = services.sdk;
    // Usage analytics and ad attribution share this try block, so an exception in the first skips
    // the second. Install attribution has its own below and still gets the event.
    try {
        if (parameters)
            sdk.Call(AnalyticsSdkKind::UsageAnalytics, "onEvent", {std::string(eventName), label, jsonParams});
        else
            sdk.Call(AnalyticsSdkKind::UsageAnalytics, "onEvent", {std::string(eventName)});
        if (!TrackingIOKey.empty() && appConfig) {
            // Only events the config maps to a non-empty name go to ad attribution, and they go
            // under that name.
            const std::optional<std::string> mapped = appConfig->GetTrackingIOEvent(eventName);
            if (mapped && !mapped->empty()) {
                Log::Info("tracking io event:{}", *mapped);
                sdk.Call(AnalyticsSdkKind::AdAttribution, "setEvent", {*mapped});
            }
        }
    } catch (const std::exception& exception) {
        Log::Error("analytics sdk failed on {}: {}", eventName, exception.what());
    }
    if (_appFlyersKey.empty())
        return;
    try {
        sdk.Call(AnalyticsSdkKind::InstallAttribution, "trackEvent",
            {std::string(eventName), parameters ? jsonParams : std::string("null")});
    } catch (const std::exception& exception) {
        Log::Error("install-attribution sdk failed on {}: {}", eventName, exception.what());
    }
}

// Expects an object such as {"eventName": "x", "parameters": {"n": 3}}. Empty text, other JSON
// types and objects without eventName are dropped silently, while malformed JSON throws and ends
// as a warning. A parameters member that is not an object counts as empty.
void DataTrackingManager::NativeTrackEvent(std::string_view jsonData)
{
    if (jsonData.empty())
        return;
    try {
        const nlohmann::json data = nlohmann::json::parse(jsonData);
        if (!data.is_object() || !data.contains("eventName"))
            return;
        const nlohmann::json& name = data.at("eventName");
        const std::string eventName = name.is_string() ? name.get<std::string>() : name.dump();
        Parameters parameters;
        Parameters atadInfoParameters;
        if (const auto found = data.find("parameters"); found != data.end() && found->is_object())
            parameters = TextMembers(*found);
        if (const auto found = data.find("atadInfoParameters"); found != data.end() && found->is_object())
            atadInfoParameters = TextMembers(*found);
        // Both maps are passed by address even when empty, so trackers get empty maps here rather
        // than null.
        trackEvent(eventName, &parameters, &atadInfoParameters);
    } catch (const std::exception& exception) {
        Log::Warning("JavaTrackEvent Error: {}", exception.what());
    }
}

void DataTrackingManager::OnApplicationFocus(bool hasFocus)
{
    TrackBase(hasFocus ? "Base_Reception" : "Base_Backstage");
}

// Goes around trackEvent, so neither the SDK nor the other trackers see base events. Without a
// registered ZelvoDataTracker nothing is sent.
void DataTrackingManager::TrackBase(std::string_view eventName)
{
    if (ZelvoDataTracker* own = GetTracker<ZelvoDataTracker>())
        own->trackBase(eventName, nullptr);
}
