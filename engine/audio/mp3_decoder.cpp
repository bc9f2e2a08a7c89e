#include "engine/audio/mp3_decoder.h"

#include "engine/audio/mp3_stream.h"
#include "engine/audio/mpg123_handle.h"
#include "engine/core/dispatcher.h"

#include <fmt/format.h>
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <mutex>
#include <type_traits>

namespace {

// Input is fed in pieces so the library's own buffer stays small whatever the file size.
constexpr std::size_t kFeedBytes = 64 * 1024;
// One MPEG-1 layer III frame; a stream that declares its length may end this much short
// of it after the decoder trims the encoder's padding.
constexpr std::int64_t kFrameSamples = 1152;
/// The most frames set aside before decoding: ten minutes at 48 kHz.
constexpr off_t kMaxReservedFrames = off_t {48000} * 60 * 10;

/// The library's output encoding for a sample type.
template <typename Sample>
constexpr int kEncoding = std::is_same_v<Sample, float> ? MPG123_ENC_FLOAT_32 : MPG123_ENC_SIGNED_16;

Result<Mpg123> OpenFeed(std::string_view source, int encoding)
{
    Result<Mpg123> handle = NewMpg123(source, encoding);
    if (!handle)
        return handle;
    if (mpg123_open_feed(handle->get()) != MPG123_OK)
        return Error{fmt::format("{}: MP3 decoder unavailable ({})", source, mpg123_strerror(handle->get()))};
    return handle;
}

/// Hands the decoder its input piece by piece: fills `into` and returns how many bytes it
/// put there, 0 at the end of the input.
using Feed = std::function<Result<std::size_t>(std::span<unsigned char> into)>;

/// The decoding loop over one input, handing each piece of samples to the sink as it comes;
/// source labels the errors. reserve hears the declared length (in samples) once it is known.
template <typename Sample>
Result<Mp3Decoder::StreamFormat> DecodeFeedTo(const Feed& feed, std::string_view source,
    const std::function<Result<void>(std::span<const Sample>)>& sink,
    const std::function<void(std::size_t)>& reserve = {})
{
    Result<Mpg123> opened = OpenFeed(source, kEncoding<Sample>);
    if (!opened)
        return opened.GetError();
    mpg123_handle* handle = opened->get();

    std::size_t written = 0;
    std::vector<unsigned char> output(32 * 1024);
    std::vector<unsigned char> input(kFeedBytes);
    long rate = 0;
    int channels = 0;
    std::size_t fed = 0;
    bool ended = false;
    for (;;) {
        std::size_t produced = 0;
        const int status = mpg123_read(handle, output.data(), output.size(), &produced);
        if (produced > 0) {
            const std::size_t count = produced / sizeof(Sample);
            if (Result<void> taken = sink(std::span<const Sample>(reinterpret_cast<const Sample*>(output.data()), count));
                !taken)
                return taken.GetError();
            written += count;
        }
        if (status == MPG123_OK)
            continue;
        if (status == MPG123_NEW_FORMAT) {
            long newRate = 0;
            int newChannels = 0;
            int encoding = 0;
            mpg123_getformat(handle, &newRate, &newChannels, &encoding);
            if (encoding != kEncoding<Sample>)
                return Error{fmt::format("{}: decoder gave another sample format", source)};
            if (channels != 0 && (newRate != rate || newChannels != channels))
                return Error{fmt::format("{}: format changes inside the stream ({} Hz x {} to {} Hz x {})", source, rate,
                    channels, newRate, newChannels)};
            rate = newRate;
            channels = newChannels;
            // The length a stream declares is only a hint for the buffer: a damaged info
            // frame may claim any number, so no more than a long song is set aside for it.
            const off_t expected = mpg123_length(handle);
            if (expected > 0 && reserve)
                reserve(static_cast<std::size_t>(std::min<off_t>(expected, kMaxReservedFrames))
                    * static_cast<std::size_t>(channels));
            continue;
        }
        if (status == MPG123_NEED_MORE) {
            if (ended)
                break;
            Result<std::size_t> piece = feed(input);
            if (!piece)
                return piece.GetError();
            if (*piece == 0) {
                ended = true;
                if (fed == 0)
                    return Error{fmt::format("{}: no data", source)};
                continue;
            }
            if (mpg123_feed(handle, input.data(), *piece) != MPG123_OK)
                return Error{fmt::format("{}: {}", source, mpg123_strerror(handle))};
            fed += *piece;
            continue;
        }
        if (status == MPG123_DONE)
            break;
        return Error{fmt::format("{}: damaged MP3 data ({})", source, mpg123_strerror(handle))};
    }

    if (channels == 0 || written == 0)
        return Error{fmt::format("{}: no MPEG audio found in {} bytes", source, fed)};
    const std::int64_t frames = static_cast<std::int64_t>(written) / channels;
    // A stream that declares its length (the encoder's info frame) and stops short of it
    // was cut off.
    const off_t declared = mpg123_length(handle);
    if (declared > 0 && frames + kFrameSamples < declared)
        return Error{fmt::format("{}: truncated MP3 data ({} of {} samples)", source, frames, static_cast<std::int64_t>(declared))};
    return Mp3Decoder::StreamFormat{static_cast<int>(rate), channels, frames};
}

/// The whole clip of one input; source labels the errors, name the clip.
Result<AudioClip> DecodeFeed(const Feed& feed, std::string_view name, std::string_view source)
{
    std::vector<std::int16_t> samples;
    const Mp3Decoder::Sink16 append = [&samples](std::span<const std::int16_t> piece) -> Result<void> {
        samples.insert(samples.end(), piece.begin(), piece.end());
        return {};
    };
    Result<Mp3Decoder::StreamFormat> format = DecodeFeedTo<std::int16_t>(
        feed, source, append, [&samples](std::size_t expected) { samples.reserve(expected); });
    if (!format)
        return format.GetError();
    samples.resize(static_cast<std::size_t>(format->frames) * static_cast<std::size_t>(format->channels));
    return AudioClip(std::string(name), format->sampleRate, format->channels, std::move(samples));
}

/// Reads a file piece by piece: only what the caller keeps of the samples is held, never the
/// whole file.
class FileFeed {
public:
    explicit FileFeed(const std::filesystem::path& path)
        : file(path, std::ios::binary)
        , source(path.string())
    {
    }
    [[nodiscard]] bool Opened() const { return static_cast<bool>(file); }
    [[nodiscard]] const std::string& Source() const { return source; }
    Result<std::size_t> operator()(std::span<unsigned char> into)
    {
        file.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
        if (file.bad())
            return Error{fmt::format("{}: cannot read", source)};
        return static_cast<std::size_t>(file.gcount());
    }

private:
    std::ifstream file;
    std::string source;
};

Result<AudioClip> DecodeBytes(std::span<const std::byte> bytes, std::string_view name, std::string_view source)
{
    std::size_t offset = 0;
    const Feed feed = [&](std::span<unsigned char> into) -> Result<std::size_t> {
        const std::size_t piece = std::min(into.size(), bytes.size() - offset);
        if (piece > 0) // an empty input may have no data pointer at all
            std::memcpy(into.data(), bytes.data() + offset, piece);
        offset += piece;
        return piece;
    };
    return DecodeFeed(feed, name, source);
}

} // namespace

Mp3Decoder::Mp3Decoder(MainThreadDispatcher& dispatcher)
    : dispatcher(dispatcher)
{
}

Mp3Decoder::~Mp3Decoder()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        jobs.clear();
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

Result<AudioClip> Mp3Decoder::Decode(std::span<const std::byte> bytes, std::string_view name)
{
    return DecodeBytes(bytes, name, name);
}

Result<AudioClip> Mp3Decoder::DecodeFile(const std::filesystem::path& path)
{
    return DecodeFile(path, path.stem().string());
}

Result<AudioClip> Mp3Decoder::DecodeFile(const std::filesystem::path& path, std::string_view name)
{
    FileFeed file(path);
    if (!file.Opened())
        return Error{fmt::format("{}: cannot open", path.string())};
    return DecodeFeed(std::ref(file), name, file.Source());
}

Result<AudioClip> Mp3Decoder::OpenStream(const std::filesystem::path& path, std::string_view name)
{
    Result<std::unique_ptr<Mp3Stream>> stream = Mp3Stream::Open(path);
    if (!stream)
        return stream.GetError();
    const Mp3Stream& opened = **stream;
    const int rate = opened.SampleRate();
    const int channels = opened.Channels();
    const std::int64_t frames = opened.Frames();
    return AudioClip::Streamed(std::string(name), rate, channels, frames, path, std::move(*stream));
}

Result<AudioClip> Mp3Decoder::OpenCheckedStream(const std::filesystem::path& path, std::string_view name)
{
    const Sink16 discard = [](std::span<const std::int16_t>) -> Result<void> { return {}; };
    if (Result<StreamFormat> checked = StreamFile16(path, discard); !checked)
        return checked.GetError();
    return OpenStream(path, name);
}

Result<Mp3Decoder::StreamFormat> Mp3Decoder::StreamFile(const std::filesystem::path& path, const Sink& sink)
{
    FileFeed file(path);
    if (!file.Opened())
        return Error{fmt::format("{}: cannot open", path.string())};
    return DecodeFeedTo<float>(std::ref(file), file.Source(), sink);
}

Result<Mp3Decoder::StreamFormat> Mp3Decoder::StreamFile16(const std::filesystem::path& path, const Sink16& sink)
{
    FileFeed file(path);
    if (!file.Opened())
        return Error{fmt::format("{}: cannot open", path.string())};
    return DecodeFeedTo<std::int16_t>(std::ref(file), file.Source(), sink);
}

void Mp3Decoder::DecodeAsync(std::vector<std::byte> bytes, std::string name, Callback callback)
{
    Submit(Job{std::move(bytes), std::move(name), std::move(callback)});
}

void Mp3Decoder::DecodeFileAsync(std::filesystem::path path, std::string name, Callback callback, ClipKeeping keeping)
{
    Submit(Job{std::move(path), std::move(name), std::move(callback), keeping});
}

std::size_t Mp3Decoder::Pending() const { return pending->load(); }

void Mp3Decoder::Submit(Job job)
{
    pending->fetch_add(1);
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        if (!worker.joinable())
            worker = std::thread([this] { Work(); });
    }
    wake.notify_one();
}

Result<AudioClip> Mp3Decoder::Decode(const Job& job)
{
    if (const auto* bytes = std::get_if<std::vector<std::byte>>(&job.input))
        return Decode(*bytes, job.name);
    const auto& path = std::get<std::filesystem::path>(job.input);
    switch (job.keeping) {
    case ClipKeeping::Streamed:
        return OpenStream(path, job.name);
    case ClipKeeping::CheckedStream:
        return OpenCheckedStream(path, job.name);
    case ClipKeeping::Decoded:
        break;
    }
    return DecodeFile(path, job.name);
}

void Mp3Decoder::Work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping)
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        Result<AudioClip> result = Decode(job);
        dispatcher.Enqueue([alive = std::weak_ptr<int>(alive), pending = pending, callback = std::move(job.callback),
                               result = std::move(result)]() mutable {
            if (!alive.lock())
                return;
            pending->fetch_sub(1);
            if (callback)
                callback(std::move(result));
        });
    }
}
