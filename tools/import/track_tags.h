#pragma once

#include <filesystem>
#include <string>

/// The tags of a track that name it; empty where the file has none.
struct TrackTags {
    std::string title;
    std::string artist;
};

/// Reads the title and artist with TagLib (ID3, Vorbis comments, RIFF INFO), as UTF-8.
[[nodiscard]] TrackTags ReadTrackTags(const std::filesystem::path& file);
