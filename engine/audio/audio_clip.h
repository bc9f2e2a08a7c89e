#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

/// A decoded sound held in memory: interleaved float samples with their rate and channel
/// count. Copies are cheap and share the samples, so the game's clip tables and every
/// source playing a clip hold the same data. The default clip is empty and plays silence.
class AudioClip {
public:
    AudioClip() = default;
    /// samples holds frames * channels values, frame by frame.
    AudioClip(std::string name, int sampleRate, int channels, std::vector<float> samples);

    [[nodiscard]] const std::string& Name() const { return name; }
    [[nodiscard]] int SampleRate() const { return sampleRate; }
    [[nodiscard]] int Channels() const { return channels; }
    [[nodiscard]] std::int64_t Frames() const { return frames; }
    /// Seconds.
    [[nodiscard]] double Length() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
    [[nodiscard]] bool Empty() const { return frames == 0; }
    [[nodiscard]] std::span<const float> Samples() const;

    /// Frame `frame` of `channel`; channels beyond the clip's read its last one, so a mono
    /// clip feeds both sides of a stereo mix.
    [[nodiscard]] float Sample(std::int64_t frame, int channel) const
    {
        return data[static_cast<std::size_t>(frame * channels + (channel < channels ? channel : channels - 1))];
    }

    /// The same clip: the same samples under the same name, not merely equal content.
    [[nodiscard]] bool operator==(const AudioClip& other) const { return samples == other.samples && name == other.name; }

private:
    std::string name;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    // Shared by every copy of the clip; never changed after construction, so the mixer's
    // device thread reads it while the main thread hands copies around.
    std::shared_ptr<const std::vector<float>> samples;
    const float* data = nullptr; // samples->data(), kept for the mixer's inner loop
};
