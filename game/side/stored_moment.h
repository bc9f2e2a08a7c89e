#pragma once

#include "engine/core/clock.h"

#include <chrono>
#include <optional>
#include <string_view>

class KeyValueStore;

/// Moments that side features keep in text keys, and the rules for when one still holds.
/// A moment that cannot be read, or that lies ahead of the clock (the clock was set back),
/// never holds: what it guards is fetched or reset again rather than kept forever.
namespace StoredMoment {

/// The local moment stored under a key; absent when the key is missing or unreadable.
[[nodiscard]] std::optional<WallClock::TimePoint> Read(const KeyValueStore& store, std::string_view key,
    const WallClock& clock);
/// Stores the clock's local now under a key.
void WriteNow(KeyValueStore& store, std::string_view key, const WallClock& clock);

/// Less than maxAge has passed since the stored local moment, and it is not in the future.
[[nodiscard]] bool Fresh(std::optional<WallClock::TimePoint> stored, WallClock::TimePoint localNow,
    std::chrono::seconds maxAge);
/// The stored local moment is on the same local date as now and not in the future.
[[nodiscard]] bool Today(std::optional<WallClock::TimePoint> stored, WallClock::TimePoint localNow);

} // namespace StoredMoment
