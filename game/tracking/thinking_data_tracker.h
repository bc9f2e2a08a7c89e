#pragma once

#include "game/tracking/data_tracker.h"

#include <string>
#include <string_view>

class AnalyticsSdk;
class AppConfig;
class KeyValueStore;
class PlatformBridge;
class WallClock;

/// The event-analytics SDK as a channel of the fan-out: only events the app config maps reach
/// it, under their mapped names, with the ad revenue of ad events. The remote config can switch
/// it off; before that config has loaded, events pass.
class ThinkingDataTracker final : public DataTracker {
public:
    struct Services {
        AnalyticsSdk& sdk;
        const AppConfig& appConfig; // the config manager's, which outlives the trackers
        PlatformBridge& bridge;
        KeyValueStore& store;
        const WallClock& clock;
        std::string applicationId;
    };

    static constexpr std::string_view AtadInfoKey = "callbackInfo";

    explicit ThinkingDataTracker(Services services);

    void init(std::string_view parameters) override;
    void trackEvent(std::string_view eventName, std::string_view label, const Parameters* parameters,
        const Parameters* atadInfoParameters) override;
    void trackLevel(std::string_view, std::string_view) override { }

    /// The SDK's ad-revenue record for one impression's JSON, with the revenue in cents.
    [[nodiscard]] std::string Properties(std::string_view callbackInfo) const;

private:
    Services services;
};
