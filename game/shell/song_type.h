#pragma once

/// The song categories a player chooses between; the values travel to the game server and
/// are stored under "currentSongType".
enum class SongType {
    OLD_SONG = 0,
    MAINLAND_SONG = 1,
    HONG_KONG_SONG = 2,
    NETWORK_HOT = 3,
};

#include "engine/core/log.h"

#include <optional>
#include <string_view>

inline constexpr int kSongTypeCount = 4;

/// A category value that came from outside (a reply, the store): itself when it names a
/// category, else absent with a warning naming where it came from; the caller then keeps
/// what it had.
[[nodiscard]] inline std::optional<int> CheckedSongType(int value, std::string_view from)
{
    if (value >= 0 && value < kSongTypeCount)
        return value;
    Log::Warning("song category {} from {} is not one of 0..{}; it is ignored", value, from, kSongTypeCount - 1);
    return std::nullopt;
}
