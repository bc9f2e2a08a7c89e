#pragma once

#include "engine/audio/mpg123_handle.h"
#include "engine/core/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

/// An MP3 file decoded into signed 16-bit samples on demand, from any frame on: the reader
/// behind a streamed clip. It holds the file open and the decoder's own small buffers, never
/// the decoded sound. Once open, reading neither allocates nor frees.
class Mp3Stream {
public:
    /// Scans the whole file once, so its length is exact and seeking lands on the frame asked
    /// for. A missing, empty or damaged file is an Error naming the path.
    [[nodiscard]] static Result<std::unique_ptr<Mp3Stream>> Open(const std::filesystem::path& path);

    [[nodiscard]] int SampleRate() const { return sampleRate; }
    [[nodiscard]] int Channels() const { return channels; }
    [[nodiscard]] std::int64_t Frames() const { return frames; }

    /// The next Read starts at frame (clamped to the stream).
    [[nodiscard]] Result<void> Seek(std::int64_t frame);
    /// Decodes the next whole frames into out (room for a whole number of frames); the frames
    /// written, fewer than asked only at the stream's end.
    [[nodiscard]] Result<std::int64_t> Read(std::span<std::int16_t> out);

private:
    Mp3Stream(Mpg123 handle, std::string source);

    Mpg123 handle;
    std::string source; // labels errors
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
};
