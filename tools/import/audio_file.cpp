#include "tools/import/audio_file.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <memory>

namespace {

using SoundFile = std::unique_ptr<SNDFILE, decltype(&sf_close)>;

// A decoder that reports more than this is reading garbage, not a song.
constexpr int kMaxChannels = 16;
constexpr sf_count_t kChunkFrames = 16384;

} // namespace

std::vector<float> PcmAudio::Mono() const
{
    std::vector<float> mono(static_cast<std::size_t>(Frames()));
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel)
            sum += samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
        mono[frame] = sum / static_cast<float>(channels);
    }
    return mono;
}

std::vector<float> PcmAudio::Stereo() const
{
    std::vector<float> stereo(static_cast<std::size_t>(Frames()) * 2);
    for (std::size_t frame = 0; frame * 2 < stereo.size(); ++frame) {
        const std::size_t first = frame * static_cast<std::size_t>(channels);
        stereo[frame * 2] = samples[first];
        stereo[frame * 2 + 1] = samples[first + (channels > 1 ? 1 : 0)];
    }
    return stereo;
}

Result<PcmAudio> ReadAudioFile(const std::filesystem::path& file)
{
    SF_INFO info {};
    SoundFile sound(sf_open(file.c_str(), SFM_READ, &info), &sf_close);
    if (!sound)
        return Error {fmt::format("{}: not readable as audio ({})", file.string(), sf_strerror(nullptr))};
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 8000 || info.samplerate > 384000)
        return Error {fmt::format("{}: not audio ({} channels at {} Hz)", file.string(), info.channels, info.samplerate)};

    PcmAudio audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames * info.channels));
    // The frame count of some containers is an estimate, so read until the decoder stops.
    for (;;) {
        const sf_count_t got = sf_readf_float(sound.get(), chunk.data(), kChunkFrames);
        if (got <= 0)
            break;
        audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
    if (sf_error(sound.get()) != SF_ERR_NO_ERROR)
        return Error {fmt::format("{}: damaged audio ({})", file.string(), sf_strerror(sound.get()))};
    if (audio.Frames() == 0)
        return Error {fmt::format("{}: holds no audio", file.string())};
    return audio;
}
