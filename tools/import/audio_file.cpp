#include "tools/import/audio_file.h"

#include "engine/audio/mpg123_handle.h"
#include "tools/import/import_support.h"

#include <fmt/format.h>
#include <mpg123.h>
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

// Without channels Frames() is 0, so the loop that divides by the channel count never runs.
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
    // first is clamped before count, so frames - first cannot wrap below zero. Of 100 frames, 20
    // asked for from frame 90 give 10, and from frame 150 none.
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

namespace {

/// MP3 goes through a decoder handle of our own: told to be quiet, so the notes the decoder
/// makes about damaged frames do not run into the progress lines.
Result<PcmAudio> ReadMp3(const std::filesystem::path& file, double maxSeconds)
{
    Result<Mpg123> handle = NewMpg123(file.string(), MPG123_ENC_FLOAT_32);
    if (!handle)
        return handle.GetError();
    mpg123_handle* mpg = handle->get();
    // A damaged stretch of any length is skipped, as a player does.
    mpg123_param(mpg, MPG123_RESYNC_LIMIT, -1, 0.0);
    if (mpg123_open(mpg, file.c_str()) != MPG123_OK)
        return Error {fmt::format("{}: cannot be read ({})", file.string(), mpg123_strerror(mpg))};
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mpg, &rate, &channels, &encoding) != MPG123_OK || channels < 1)
        return Error {fmt::format("{}: not audio (no MP3 frames)", file.string())};

    PcmAudio audio;
    audio.rate = static_cast<int>(rate);
    audio.channels = channels;
    const auto limit = maxSeconds > 0 ? static_cast<std::size_t>(maxSeconds * static_cast<double>(rate)) * static_cast<std::size_t>(channels)
                                      : std::numeric_limits<std::size_t>::max();
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * static_cast<std::size_t>(channels));
    // A false frame header in a damaged stretch can claim another rate: what decodes in another
    // format than the stream's is left out until the stream's own comes back.
    bool foreign = false;
    while (audio.samples.size() < limit) {
        std::size_t bytes = 0;
        const int status = mpg123_read(mpg, reinterpret_cast<unsigned char*>(chunk.data()), chunk.size() * sizeof(float), &bytes);
        if (!foreign) {
            const std::size_t count = std::min(bytes / sizeof(float), limit - audio.samples.size());
            audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
        }
        if (status == MPG123_DONE)
            break;
        if (status == MPG123_NEW_FORMAT) {
            long newRate = 0;
            int newChannels = 0;
            mpg123_getformat(mpg, &newRate, &newChannels, &encoding);
            foreign = newRate != rate || newChannels != channels;
            continue;
        }
        if (status != MPG123_OK)
            return Error {fmt::format("{}: damaged audio ({})", file.string(), mpg123_strerror(mpg))};
    }
    if (audio.Frames() == 0)
        return Error {fmt::format("{}: not audio (no MP3 frames)", file.string())};
    return audio;
}

} // namespace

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
    if (LowerExtension(file) == ".mp3")
        return ReadMp3(file, maxSeconds);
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
