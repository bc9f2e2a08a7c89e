#pragma once

/// The song categories a player chooses between; the values travel to the game server and
/// are stored under "currentSongType".
enum class SongType {
    OLD_SONG = 0,
    MAINLAND_SONG = 1,
    HONG_KONG_SONG = 2,
    NETWORK_HOT = 3,
};
