#pragma once

#include "engine/audio/audio_device.h"

#include <chrono>
#include <cstdint>
#include <vector>

class AudioMixer;

/// The device of headless runs: it plays nothing but consumes the mix at the rate a real
/// device would, driven by the host's frames, and keeps the loudness of what it consumed
/// so a test can tell sound from silence.
class NullAudioDevice final : public AudioDevice {
public:
    /// mixer must outlive the device.
    explicit NullAudioDevice(AudioMixer& mixer);

    [[nodiscard]] int SampleRate() const override;
    /// Pulls seconds * rate frames; the fractions carry over, so frames of 1/60 s add up to
    /// exactly the rate per second.
    void Pump(double seconds) override;

    [[nodiscard]] std::int64_t FramesConsumed() const { return framesConsumed; }
    /// The largest absolute sample of the last Pump(); 0 when it was silent.
    [[nodiscard]] float LastPeak() const { return lastPeak; }
    /// Processor-clock time spent mixing so far, so a benchmark can tell mixing from the rest
    /// of a frame.
    [[nodiscard]] std::chrono::nanoseconds MixingTime() const { return mixingTime; }

private:
    // Frames mixed per pull: a device-sized block, allocated once.
    static constexpr std::int64_t kBlockFrames = 1024;

    AudioMixer& mixer;
    std::vector<float> block;
    double pendingFrames = 0; // the fraction of a frame not yet pulled
    std::int64_t framesConsumed = 0;
    float lastPeak = 0;
    std::chrono::nanoseconds mixingTime {0};
};
