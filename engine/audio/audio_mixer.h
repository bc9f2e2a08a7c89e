#pragma once

#include <mutex>
#include <span>
#include <vector>

class AudioSource;

/// Sums the playing sources into the device's interleaved stereo buffer. The device's
/// thread calls Mix(); the main thread changes sources. Both hold one short lock, and Mix()
/// neither allocates nor frees, so the device thread never waits on the heap.
class AudioMixer {
public:
    static constexpr int kChannels = 2;
    static constexpr int kDefaultSampleRate = 44100;

    explicit AudioMixer(int sampleRate = kDefaultSampleRate);
    /// Every source made on this mixer must be gone before it.
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    [[nodiscard]] int SampleRate() const;
    /// For a device that opened at another rate than asked for.
    void SetSampleRate(int rate);

    /// Fills out (frames * kChannels values) with the sum of the playing sources and moves
    /// their playback positions on by that many frames. Output is clamped to [-1, 1].
    void Mix(std::span<float> out);

    [[nodiscard]] std::size_t SourceCount() const;

private:
    friend class AudioSource;
    void Add(AudioSource& source);
    void Remove(AudioSource& source);

    mutable std::mutex mutex; // guards the list and every source's playback state
    std::vector<AudioSource*> sources; // registered by each source for its lifetime
    int sampleRate;
};
