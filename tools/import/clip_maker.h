#pragma once

#include "engine/core/result.h"
#include "tools/import/clip_section.h"

#include <optional>
#include <vector>

struct PcmAudio;

/// How a clip is made from a track.
struct ClipSettings {
    double clipSeconds = 22; // inside the game's 20..25 s, with room for the fades
    double targetLufs = -16; // where the generated built-in songs sit, so the two kinds match
    float ceiling = 0.89f; // -1 dBFS: headroom for the MP3 encoder's overshoot
    double fadeInSeconds = 0.15;
    double fadeOutSeconds = 1.0;
    /// Only the start of a longer track is read (a live set or a mix): it bounds the memory
    /// and the time one track takes.
    double longestSeconds = 600;
};

/// One track's clip: stereo samples at the track's rate, cut, faded and brought to the target
/// loudness.
struct Clip {
    int rate = 0;
    std::vector<float> stereo;
    SectionChoice section;
    double loudnessBefore = 0; // LUFS of the cut before normalising
    double loudnessAfter = 0;
    bool wholeTrack = false; // the track is shorter than a clip
};

/// Fails when the track holds only silence.
[[nodiscard]] Result<Clip> MakeClip(const PcmAudio& audio, const ClipSettings& settings);
