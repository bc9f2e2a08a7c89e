#include "game/util/binary_date_time.h"

#include <charconv>
#include <limits>

namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, BinaryDateTime::kTicksPerSecond>>;

constexpr std::uint64_t kKindMask = 0xC000'0000'0000'0000ULL;
constexpr std::uint64_t kTicksMask = ~kKindMask;
constexpr std::uint64_t kKindUnspecified = 0x0000'0000'0000'0000ULL;
constexpr std::uint64_t kKindUtc = 0x4000'0000'0000'0000ULL;
constexpr std::uint64_t kKindLocal = 0x8000'0000'0000'0000ULL;

std::int64_t TicksOf(WallClock::TimePoint utc)
{
    return BinaryDateTime::kUnixEpochTicks + std::chrono::floor<Ticks>(utc.time_since_epoch()).count();
}

/// The time point of ticks since 0001-01-01 on the UTC scale, when the system clock reaches it.
std::optional<WallClock::TimePoint> TimePointOf(std::int64_t ticks)
{
    using Duration = WallClock::TimePoint::duration;
    // Ticks between the range ends of the system clock, counted in its own unit; ticks are
    // compared after the shift so nothing overflows.
    const std::int64_t sinceEpoch = ticks - BinaryDateTime::kUnixEpochTicks;
    constexpr auto kMaxSinceEpoch = std::chrono::duration_cast<Ticks>(Duration::max()).count();
    constexpr auto kMinSinceEpoch = std::chrono::duration_cast<Ticks>(Duration::min()).count();
    if (sinceEpoch > kMaxSinceEpoch || sinceEpoch < kMinSinceEpoch)
        return std::nullopt;
    return WallClock::TimePoint(std::chrono::duration_cast<Duration>(Ticks(sinceEpoch)));
}

} // namespace

std::int64_t BinaryDateTime::FromLocal(WallClock::TimePoint local, std::chrono::seconds localOffset)
{
    std::int64_t ticks = TicksOf(local - localOffset);
    // Only a system clock with a wider range than the form's reaches past either end.
    if (ticks < 0)
        ticks = 0;
    if (ticks > kMaxTicks)
        ticks = kMaxTicks;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks) | kKindLocal);
}

std::optional<WallClock::TimePoint> BinaryDateTime::ToLocal(std::int64_t binary, std::chrono::seconds localOffset)
{
    const auto bits = static_cast<std::uint64_t>(binary);
    const auto ticks = static_cast<std::int64_t>(bits & kTicksMask);
    if (ticks > kMaxTicks)
        return std::nullopt;
    const std::uint64_t kind = bits & kKindMask;
    if (kind == kKindUnspecified)
        return TimePointOf(ticks); // already the wall time
    if (kind != kKindUtc && kind != kKindLocal)
        return std::nullopt;
    return TimePointOf(ticks + std::chrono::duration_cast<Ticks>(localOffset).count());
}

std::string BinaryDateTime::Encode(WallClock::TimePoint local, std::chrono::seconds localOffset)
{
    return std::to_string(FromLocal(local, localOffset));
}

std::optional<WallClock::TimePoint> BinaryDateTime::Decode(std::string_view text, std::chrono::seconds localOffset)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc {} || stop != end)
        return std::nullopt;
    return ToLocal(value, localOffset);
}
