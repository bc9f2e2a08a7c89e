#pragma once

#include "engine/audio/audio_clip.h"

#include <string>

/// One level's song as the pool and the song cache pass it around: where its audio comes
/// from and, once loaded, its clip (streamed from the checked file).
struct Song {
    int passID = 0;
    /// "<category>_<level>" in decimal: the name of its cached file.
    std::string songName;
    /// An http(s) address to download from; any other text holding "local" names a packaged
    /// song (songName is then the packaged file's name).
    std::string url;
    AudioClip levelClip;
};
