/*
 * Turns elapsed seconds into whole frames, pulls them from the mixer block by block and records
 * their peak and the time the mixing took.
 */
#include "engine/audio/null_audio_device.h"

#include "engine/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <span>

NullAudioDevice::NullAudioDevice(AudioMixer& mixer)
    : mixer(mixer)
    , block(static_cast<std::size_t>(kBlockFrames * AudioMixer::kChannels))
{
}

int NullAudioDevice::SampleRate() const { return mixer.SampleRate(); }

void NullAudioDevice::Pump(double seconds)
{
    lastPeak = 0;
    // Written as a negation so that NaN is turned away along with zero and negative times; the
    // peak is already reset by then.
    if (!(seconds > 0))
        return;
    pendingFrames += seconds * mixer.SampleRate();
    // Rounding a hair below a whole frame up keeps 60 frames of 1/60 s from losing the
    // last frame of each second to floating-point error.
    auto frames = static_cast<std::int64_t>(std::floor(pendingFrames + 1e-6));
    // The rounding above can take slightly more than was pending: 799.9999999 gives 800 frames, so
    // the remainder is held at 0 instead of going negative.
    pendingFrames = std::max(0.0, pendingFrames - static_cast<double>(frames));
    const auto begun = std::chrono::steady_clock::now();
    while (frames > 0) {
        const std::int64_t count = std::min(frames, kBlockFrames);
        std::span<float> out(block.data(), static_cast<std::size_t>(count * AudioMixer::kChannels));
        mixer.Mix(out);
        for (float value : out)
            lastPeak = std::max(lastPeak, std::abs(value));
        frames -= count;
        framesConsumed += count;
    }
    mixingTime += std::chrono::steady_clock::now() - begun;
}
