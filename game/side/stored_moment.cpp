/*
 * Keeps local moments as text and judges their age. Read and WriteNow convert with the clock's
 * local offset; Fresh and Today compare the result with a local now, and an absent moment fails
 * both.
 */
#include "game/side/stored_moment.h"

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/util/binary_date_time.h"

#include <string>

namespace StoredMoment {

std::optional<WallClock::TimePoint> Read(const KeyValueStore& store, std::string_view key, const WallClock& clock)
{
    const std::string name(key);
    if (!store.HasKey(name))
        return std::nullopt;
    const std::string text = store.GetString(name);
    std::optional<WallClock::TimePoint> moment = BinaryDateTime::Decode(text, clock.LocalOffset());
    // A missing key has returned above without a log line; only text that is present but does not
    // decode is reported.
    if (!moment)
        Log::Warning("stored moment \"{}\": \"{}\" is not a date-time; it counts as none", name, text);
    return moment;
}

void WriteNow(KeyValueStore& store, std::string_view key, const WallClock& clock)
{
    store.SetString(std::string(key), BinaryDateTime::Encode(clock.LocalNow(), clock.LocalOffset()));
}

bool Fresh(std::optional<WallClock::TimePoint> stored, WallClock::TimePoint localNow, std::chrono::seconds maxAge)
{
    // With a maxAge of 60 s, a moment 59 s old is fresh and one exactly 60 s old is not.
    return stored && *stored <= localNow && localNow - *stored < maxAge;
}

bool Today(std::optional<WallClock::TimePoint> stored, WallClock::TimePoint localNow)
{
    if (!stored || *stored > localNow)
        return false;
    // Both moments are local, so the day turns at local midnight: 23:59 and 00:01 differ although
    // two minutes apart.
    const auto day = [](WallClock::TimePoint moment) { return std::chrono::floor<std::chrono::days>(moment); };
    return day(*stored) == day(localNow);
}

} // namespace StoredMoment
