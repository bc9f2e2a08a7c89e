#pragma once

#include "game/tracking/data_tracker.h"
#include "game/tracking/event_tracker.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

class AnalyticsSdk;
class AppConfig;
class KeyValueStore;
class ZelvoDataTracker;

/// Every analytics event of the game goes through here: one log line, then each registered
/// tracker and the usage-analytics, ad-attribution and install-attribution SDKs. Starts those
/// SDKs and the app-log SDK from the app config. A failing tracker or SDK is logged and never
/// reaches the caller.
class DataTrackingManager final : public EventTracker {
public:
    struct Services {
        AnalyticsSdk& sdk;
        KeyValueStore& store;
        std::string systemLanguage; // picks the app config's language block
        std::function<std::pair<int, int>()> screenSize; // pixels, for "EnterGame"
    };

    explicit DataTrackingManager(Services services);
    ~DataTrackingManager() override;
    DataTrackingManager(const DataTrackingManager&) = delete;
    DataTrackingManager& operator=(const DataTrackingManager&) = delete;

    /// At most one tracker of each class: a second is refused with an error.
    void RegisterTracker(std::unique_ptr<DataTracker> tracker);
    /// The registered tracker of that class, or null.
    template <typename T> [[nodiscard]] T* GetTracker() const;

    void Init(const AppConfig& config);
    void Init(std::string_view talkingDataKey, std::string_view channelID, std::string_view appFlyersKey);
    void InitAppsFlyer(std::string_view appFlyersKey);

    /// An event whose parameters are empty is one without parameters.
    void trackEvent(std::string_view eventName, const Parameters& parameters) override;
    void trackEvent(std::string_view eventName, const Parameters* parameters, const Parameters* atadInfoParameters);
    /// An event from the phone side: {"eventName": …, "parameters": {…}, "atadInfoParameters": {…}}.
    void NativeTrackEvent(std::string_view jsonData);
    /// The own tracker's base events of coming to the front and going to the back.
    void OnApplicationFocus(bool hasFocus);

    std::string TrackingIOKey;

private:
    void TrackBase(std::string_view eventName);

    Services services;
    const AppConfig* appConfig = nullptr;
    std::string _appFlyersKey;
    std::vector<std::pair<std::type_index, std::unique_ptr<DataTracker>>> _dataTrackers; // in registration order
};

template <typename T> T* DataTrackingManager::GetTracker() const
{
    for (const auto& [type, tracker] : _dataTrackers) {
        if (type == std::type_index(typeid(T)))
            return static_cast<T*>(tracker.get());
    }
    return nullptr;
}
