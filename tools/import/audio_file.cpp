#include "tools/import/audio_file.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <memory>
#include <system_error>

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

std::vector<float> PcmAudio::Stereo(std::size_t first, std::size_t count) const
{
    const auto frames = static_cast<std::size_t>(Frames());
    first = std::min(first, frames);
    count = std::min(count, frames - first);
    std::vector<float> stereo(count * 2);
    for (std::size_t frame = 0; frame < count; ++frame) {
        const std::size_t at = (first + frame) * static_cast<std::size_t>(channels);
        stereo[frame * 2] = samples[at];
        stereo[frame * 2 + 1] = samples[at + (channels > 1 ? 1 : 0)];
    }
    return stereo;
}

Result<PcmAudio> ReadAudioFile(const std::filesystem::path& file, double maxSeconds)
{
    // What cannot be opened at all is told apart from what opens but is not audio: the decoder
    // says "does not exist" of both.
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    if (error)
        return Error {fmt::format("{}: cannot be read ({})", file.string(), error.message())};
    if (std::ifstream probe(file, std::ios::binary); !probe)
        return Error {fmt::format("{}: cannot be read ({})", file.string(), std::error_code(errno, std::generic_category()).message())};
    if (bytes == 0)
        return Error {fmt::format("{}: not audio (an empty file)", file.string())};
    SF_INFO info {};
    SoundFile sound(nullptr, &sf_close);
    sound.reset(sf_open(file.c_str(), SFM_READ, &info));
    if (!sound)
        return Error {fmt::format("{}: not audio (no WAV, FLAC, Ogg Vorbis or MP3 data)", file.string())};
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 8000 || info.samplerate > 384000)
        return Error {fmt::format("{}: not audio ({} channels at {} Hz)", file.string(), info.channels, info.samplerate)};

    PcmAudio audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames * info.channels));
    const auto limit = maxSeconds > 0 ? static_cast<sf_count_t>(maxSeconds * info.samplerate) : std::numeric_limits<sf_count_t>::max();
    // The frame count of some containers is an estimate, so read until the decoder stops.
    for (sf_count_t read = 0; read < limit;) {
        const sf_count_t got = sf_readf_float(sound.get(), chunk.data(), std::min(kChunkFrames, limit - read));
        read += std::max<sf_count_t>(got, 0);
        if (got <= 0)
            break;
        audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
    if (sf_error(sound.get()) != SF_ERR_NO_ERROR)
        return Error {fmt::format("{}: damaged audio ({})", file.string(), sf_strerror(sound.get()))};
    // FLAC, WAV and Ogg state their length; a file cut short (a broken copy or download) ends
    // early without an error. The length of an MP3 is only an estimate.
    const bool statedLength = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG && info.frames > 0;
    if (statedLength && audio.Frames() < std::min<sf_count_t>(info.frames, limit))
        return Error {fmt::format("{}: damaged audio (it stops at {:.1f} s of {:.1f} s)", file.string(), audio.Seconds(),
            static_cast<double>(info.frames) / info.samplerate)};
    if (audio.Frames() == 0)
        return Error {fmt::format("{}: holds no audio", file.string())};
    return audio;
}
