#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

class Mp3Stream;

/// How a clip made from a file holds its sound.
enum class ClipKeeping {
    Decoded, // decoded whole into memory: short sounds and songs played in pieces
    Streamed, // decoded from the file while it plays: long music
    /// Decoded through once without keeping the samples, so damaged or cut-off data fails as
    /// it does when Decoded, then played from the file as Streamed: songs from elsewhere.
    CheckedStream,
};

/// A sound to play: either decoded and held in memory as interleaved signed 16-bit samples,
/// or an MP3 file that each player decodes piece by piece while it plays (long music, whose
/// samples would cost many times its file). Copies are cheap and share the samples, so the
/// game's clip tables and every source playing a clip hold the same data. The default clip is
/// empty and plays silence.
class AudioClip {
public:
    AudioClip() = default;
    /// samples holds frames * channels values, frame by frame.
    AudioClip(std::string name, int sampleRate, int channels, std::vector<std::int16_t> samples);
    /// Values in [-1, 1], kept as the nearest 16-bit ones (clamped beyond).
    AudioClip(std::string name, int sampleRate, int channels, const std::vector<float>& samples);
    /// A clip of frames frames decoded from file while it plays; nothing is held in memory.
    /// opened, when given, is the file already opened and scanned, not yet read: the clip's
    /// first player takes it rather than opening and scanning the file again.
    [[nodiscard]] static AudioClip Streamed(std::string name, int sampleRate, int channels, std::int64_t frames,
        std::filesystem::path file, std::unique_ptr<Mp3Stream> opened = nullptr);

    [[nodiscard]] const std::string& Name() const { return name; }
    [[nodiscard]] int SampleRate() const { return sampleRate; }
    [[nodiscard]] int Channels() const { return channels; }
    [[nodiscard]] std::int64_t Frames() const { return frames; }
    /// Seconds.
    [[nodiscard]] double Length() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
    [[nodiscard]] bool Empty() const { return frames == 0; }
    /// Whether the samples come from File() as the clip plays.
    [[nodiscard]] bool IsStreamed() const { return file != nullptr; }
    /// The streamed clip's file; empty for a clip in memory.
    [[nodiscard]] const std::filesystem::path& File() const;
    /// The samples held in memory, 16-bit; empty for a streamed clip.
    [[nodiscard]] std::span<const std::int16_t> Samples() const;
    /// The reader the streamed clip was made with, to the first that asks (any copy); null
    /// after that and for other clips.
    [[nodiscard]] std::unique_ptr<Mp3Stream> TakeOpenedStream() const;

    /// Frame `frame` of `channel` of a clip in memory, in [-1, 1); channels beyond the clip's
    /// read its last one, so a mono clip feeds both sides of a stereo mix.
    [[nodiscard]] float Sample(std::int64_t frame, int channel) const
    {
        return ToFloat(data[static_cast<std::size_t>(frame * channels + (channel < channels ? channel : channels - 1))]);
    }
    [[nodiscard]] static constexpr float ToFloat(std::int16_t value) { return static_cast<float>(value) * (1.0f / 32768); }

    /// The same clip: the same samples (or file) under the same name, not merely equal content.
    [[nodiscard]] bool operator==(const AudioClip& other) const
    {
        return samples == other.samples && file == other.file && name == other.name;
    }

private:
    std::string name;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    // Shared by every copy of the clip; never changed after construction, so the mixer's
    // device thread reads it while the main thread hands copies around.
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    const std::int16_t* data = nullptr; // samples->data(), kept for the mixer's inner loop
    // Shared by the copies of a streamed clip, so comparing two tells whether they are one.
    std::shared_ptr<const std::filesystem::path> file;
    struct OpenedStream;
    std::shared_ptr<OpenedStream> opened; // shared by the copies until a player takes it
};
