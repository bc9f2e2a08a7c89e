#include "engine/audio/audio_clip.h"

#include <cassert>

AudioClip::AudioClip(std::string name, int sampleRate, int channels, std::vector<float> values)
    : name(std::move(name))
    , sampleRate(sampleRate)
    , channels(channels)
{
    assert(sampleRate > 0 && channels > 0);
    assert(values.size() % static_cast<std::size_t>(channels) == 0);
    frames = channels > 0 ? static_cast<std::int64_t>(values.size()) / channels : 0;
    auto shared = std::make_shared<const std::vector<float>>(std::move(values));
    data = shared->data();
    samples = std::move(shared);
}

std::span<const float> AudioClip::Samples() const
{
    if (!samples)
        return {};
    return {samples->data(), samples->size()};
}
