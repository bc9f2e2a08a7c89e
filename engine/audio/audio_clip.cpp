/*
 * Builds clips in two forms: samples held in memory, or a path that a player decodes from while it
 * plays. Float input is first turned into 16-bit values and then takes the same constructor as
 * 16-bit input. What a clip holds sits behind shared pointers, so a copy costs a few reference
 * counts and the already opened reader goes to one taker among all copies.
 */
#include "engine/audio/audio_clip.h"

#include "engine/audio/mp3_stream.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <mutex>

// Shared by the copies of a streamed clip, so the mutex lets two of them ask for the reader at
// once and only one get it.
struct AudioClip::OpenedStream {
    std::mutex mutex;
    std::unique_ptr<Mp3Stream> stream;
};

AudioClip::AudioClip(std::string name, int sampleRate, int channels, std::vector<std::int16_t> values)
    : name(std::move(name))
    , sampleRate(sampleRate)
    , channels(channels)
{
    assert(sampleRate > 0 && channels > 0);
    assert(values.size() % static_cast<std::size_t>(channels) == 0);
    frames = channels > 0 ? static_cast<std::int64_t>(values.size()) / channels : 0;
    auto shared = std::make_shared<const std::vector<std::int16_t>>(std::move(values));
    // Stays valid when the shared pointer moves below and in every copy, because the vector itself
    // neither moves nor changes.
    data = shared->data();
    samples = std::move(shared);
}

namespace {

std::vector<std::int16_t> Quantised(const std::vector<float>& values)
{
    std::vector<std::int16_t> result(values.size());
    std::transform(values.begin(), values.end(), result.begin(), [](float value) {
        // 0.5 becomes 16384, while 1.0 scales to 32768 and is clamped to 32767. NaN is made
        // silence first, since clamping would let it through to an undefined integer cast.
        const float scaled = std::isnan(value) ? 0.0f : std::nearbyint(value * 32768.0f);
        return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    });
    return result;
}

} // namespace

AudioClip::AudioClip(std::string name, int sampleRate, int channels, const std::vector<float>& values)
    : AudioClip(std::move(name), sampleRate, channels, Quantised(values))
{
}

AudioClip AudioClip::Streamed(std::string name, int sampleRate, int channels, std::int64_t frames,
    std::filesystem::path file, std::unique_ptr<Mp3Stream> opened)
{
    assert(sampleRate > 0 && channels > 0 && frames >= 0);
    AudioClip clip;
    clip.name = std::move(name);
    clip.sampleRate = sampleRate;
    clip.channels = channels;
    clip.frames = frames;
    clip.file = std::make_shared<const std::filesystem::path>(std::move(file));
    if (opened) {
        clip.opened = std::make_shared<OpenedStream>();
        clip.opened->stream = std::move(opened);
    }
    return clip;
}

std::unique_ptr<Mp3Stream> AudioClip::TakeOpenedStream() const
{
    if (!opened)
        return nullptr;
    std::lock_guard lock(opened->mutex);
    return std::move(opened->stream);
}

const std::filesystem::path& AudioClip::File() const
{
    static const std::filesystem::path none;
    return file ? *file : none;
}

std::span<const std::int16_t> AudioClip::Samples() const
{
    if (!samples)
        return {};
    return {samples->data(), samples->size()};
}
