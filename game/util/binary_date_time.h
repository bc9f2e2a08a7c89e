#pragma once

#include "engine/core/clock.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The 64-bit binary form of a date-time as the game stores it in text keys. The low 62 bits
/// hold 100-nanosecond ticks since 0001-01-01 00:00; the top two bits say how to read them:
/// 00 the ticks are a wall time of no stated zone, 01 they are UTC, 10 they are UTC and the
/// value stands for a local time (so local values are negative numbers).
///
/// Local time points here are the game's local time as WallClock::LocalNow() gives it: the
/// local date and time expressed on the UTC scale, with the clock's LocalOffset() between them.
struct BinaryDateTime {
    static constexpr std::int64_t kTicksPerSecond = 10'000'000;
    static constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86'400;
    /// 1970-01-01 00:00, the epoch of the system clock: 719,162 days after 0001-01-01.
    static constexpr std::int64_t kUnixEpochTicks = 719'162 * kTicksPerDay;
    /// 9999-12-31 23:59:59.9999999, the last moment the form can hold.
    static constexpr std::int64_t kMaxTicks = 3'652'059 * kTicksPerDay - 1;

    /// The binary value of a local time point: its UTC ticks with the local marker.
    [[nodiscard]] static std::int64_t FromLocal(WallClock::TimePoint local, std::chrono::seconds localOffset);
    /// The local time point of a binary value; absent when the value holds no valid date-time
    /// or one the system clock cannot represent.
    [[nodiscard]] static std::optional<WallClock::TimePoint> ToLocal(std::int64_t binary, std::chrono::seconds localOffset);

    /// FromLocal written as decimal text.
    [[nodiscard]] static std::string Encode(WallClock::TimePoint local, std::chrono::seconds localOffset);
    /// The local time point of a decimal text; absent when the text is not a whole decimal
    /// number or its value holds no valid date-time.
    [[nodiscard]] static std::optional<WallClock::TimePoint> Decode(std::string_view text, std::chrono::seconds localOffset);
};
