#pragma once

#include "engine/core/result.h"
#include "tools/song_composer.h"

#include <string>
#include <string_view>
#include <vector>

/// One piece of the demo catalogue: what the answer says, where the melody comes from, and
/// how it is played.
struct DemoSong {
    std::string title;
    std::string source;
    int category = 0;
    SongPlan plan;
    Arrangement arrangement;
};

/// Every piece is played at least this long (its melody repeated), like the built-in songs:
/// enough to guess, short enough to make quickly.
inline constexpr double kDemoMinSeconds = 20;

/// The clip of the piece at index (0-based, in the note data's order) under the catalogue's
/// songs folder.
[[nodiscard]] std::string DemoSongFile(std::size_t index);

/// Reads the demo catalogue's note data (see demo_songs.txt for the notation). Fails with the
/// line of the first fault: an unknown field, a note it cannot read, a bar that does not add up
/// to the metre, or chords that do not match the bars.
[[nodiscard]] Result<std::vector<DemoSong>> ParseDemoSongs(std::string_view text);
