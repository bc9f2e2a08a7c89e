#pragma once

#include "engine/audio/audio_clip.h"
#include "engine/core/result.h"

#include <cstdint>
#include <memory>
#include <vector>

class Mp3Stream;

/// The frames of a streamed clip around where one player reads it, decoded from the clip's
/// file as that place moves on: some seconds' worth behind it (what the spectrum looks back
/// at) and a little ahead. Reading on from where it was decodes a piece more; reading far
/// from it seeks. Its memory is fixed when it opens, so the mixer's thread reads through it
/// without touching the heap.
class StreamWindow {
public:
    /// Frames kept before the one last asked for.
    static constexpr std::int64_t kHistoryFrames = 4096;
    /// Frames held in all.
    static constexpr std::int64_t kCapacityFrames = 8192;
    /// Frames decoded past the one asked for: reading on decodes this little at a time, so the
    /// work of a mix stays even rather than a whole window every few mixes.
    static constexpr std::int64_t kReadAheadFrames = 1024;

    /// Opens clip's file; an Error when it cannot be read as the clip says.
    [[nodiscard]] static Result<std::unique_ptr<StreamWindow>> Open(const AudioClip& clip);
    ~StreamWindow();
    StreamWindow(const StreamWindow&) = delete;
    StreamWindow& operator=(const StreamWindow&) = delete;

    /// Frame `frame` of `channel`, as AudioClip::Sample; silence outside the clip and after the
    /// file failed while playing.
    [[nodiscard]] float Sample(std::int64_t frame, int channel)
    {
        if (frame < first || frame >= first + held) {
            if (!Fill(frame))
                return 0.0f;
        }
        const std::int64_t index = (frame - first) * channels + (channel < channels ? channel : channels - 1);
        return AudioClip::ToFloat(buffer[static_cast<std::size_t>(index)]);
    }

    /// Times the window had to seek, for tests and benchmarks.
    [[nodiscard]] std::int64_t Seeks() const { return seeks; }

private:
    explicit StreamWindow(std::unique_ptr<Mp3Stream> stream);
    /// Makes frame held; false when it cannot be.
    bool Fill(std::int64_t frame);

    std::unique_ptr<Mp3Stream> stream;
    int channels = 1;
    std::int64_t frames = 0;
    std::vector<std::int16_t> buffer; // kCapacityFrames frames
    std::int64_t first = 0; // frames [first, first + held) are in buffer
    std::int64_t held = 0;
    bool failed = false;
    std::int64_t seeks = 0;
};
