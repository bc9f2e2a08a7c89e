#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Where the game's analytics events go: the fan-out to the trackers and analytics SDKs
/// implements it. Parameters keep the order the caller gives.
class EventTracker {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    virtual ~EventTracker() = default;
    virtual void trackEvent(std::string_view eventName, const Parameters& parameters) = 0;
};
