#pragma once

#include "game/tracking/event_tracker.h"

#include <string_view>

/// One analytics channel of the fan-out: it gets every event the game sends, with the user
/// label and the ad-revenue data of ad events. A null map means the event has none.
class DataTracker {
public:
    using Parameters = EventTracker::Parameters;

    virtual ~DataTracker() = default;
    virtual void init(std::string_view parameters) = 0;
    virtual void trackEvent(std::string_view eventName, std::string_view label, const Parameters* parameters,
        const Parameters* atadInfoParameters)
        = 0;
    virtual void trackLevel(std::string_view type, std::string_view level) = 0;
};
