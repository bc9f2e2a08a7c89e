#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <vector>

/// Decoded audio of one file: interleaved float samples at the file's own rate.
struct PcmAudio {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;

    [[nodiscard]] long long Frames() const { return channels > 0 ? static_cast<long long>(samples.size()) / channels : 0; }
    [[nodiscard]] double Seconds() const { return rate > 0 ? static_cast<double>(Frames()) / rate : 0; }
    /// The average of the channels, one sample a frame.
    [[nodiscard]] std::vector<float> Mono() const;
    /// Two channels of frames [first, first + count): mono doubled, more than two cut to the
    /// first two.
    [[nodiscard]] std::vector<float> Stereo(std::size_t first, std::size_t count) const;
};

/// Decodes MP3 (with libmpg123, quietly), FLAC, Ogg Vorbis or WAV (with libsndfile), at most its
/// first maxSeconds (0: all).
/// Fails, naming the file, when it cannot be read, is not audio (an empty file, text), or holds
/// no samples.
[[nodiscard]] Result<PcmAudio> ReadAudioFile(const std::filesystem::path& file, double maxSeconds = 0);
