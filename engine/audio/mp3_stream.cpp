/*
 * Opens an MP3 with libmpg123, scans it for its length and then decodes 16-bit samples on demand.
 * Open fills in the rate, channel count and length that Seek and Read rely on, so a stream is
 * handed out only once these are known. Seek moves the decoder's position; Read goes on from there
 * and advances it.
 */
#include "engine/audio/mp3_stream.h"

#include <fmt/format.h>
#include <mpg123.h>

#include <algorithm>
#include <cstdio>

Mp3Stream::Mp3Stream(Mpg123 handle, std::string source)
    : handle(std::move(handle))
    , source(std::move(source))
{
}

Result<std::unique_ptr<Mp3Stream>> Mp3Stream::Open(const std::filesystem::path& path)
{
    const std::string source = path.string();
    Result<Mpg123> created = NewMpg123(source, MPG123_ENC_SIGNED_16);
    if (!created)
        return created.GetError();
    mpg123_handle* raw = created->get();
    if (mpg123_open(raw, source.c_str()) != MPG123_OK)
        return Error{fmt::format("{}: cannot open ({})", source, mpg123_strerror(raw))};
    // The handle moves into the stream, but raw still points to the same decoder, so the calls
    // below stay valid and an early return frees it through the stream.
    std::unique_ptr<Mp3Stream> stream(new Mp3Stream(std::move(*created), source));
    if (mpg123_scan(raw) != MPG123_OK)
        return Error{fmt::format("{}: damaged MP3 data ({})", source, mpg123_strerror(raw))};
    long rate = 0;
    int channelCount = 0;
    int encoding = 0;
    if (mpg123_getformat(raw, &rate, &channelCount, &encoding) != MPG123_OK || channelCount <= 0)
        return Error{fmt::format("{}: no MPEG audio found", source)};
    const off_t length = mpg123_length(raw);
    if (length <= 0)
        return Error{fmt::format("{}: no MPEG audio found", source)};
    stream->sampleRate = static_cast<int>(rate);
    stream->channels = channelCount;
    stream->frames = static_cast<std::int64_t>(length);
    return stream;
}

Result<void> Mp3Stream::Seek(std::int64_t frame)
{
    // The length itself is a legal target: a seek there leaves nothing to read.
    const auto target = static_cast<off_t>(std::clamp<std::int64_t>(frame, 0, frames));
    if (mpg123_seek(handle.get(), target, SEEK_SET) < 0)
        return Error{fmt::format("{}: cannot seek to frame {} ({})", source, frame, mpg123_strerror(handle.get()))};
    return {};
}

Result<std::int64_t> Mp3Stream::Read(std::span<std::int16_t> out)
{
    const std::size_t frameBytes = sizeof(std::int16_t) * static_cast<std::size_t>(channels);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // Rounded down to whole frames: 7 values in stereo give 7 / 2 * 4 = 12 bytes, so 3 frames are
    // written and the last value stays untouched.
    const std::size_t wanted = out.size() / static_cast<std::size_t>(channels) * frameBytes;
    std::size_t filled = 0;
    while (filled < wanted) {
        std::size_t produced = 0;
        const int status = mpg123_read(handle.get(), bytes + filled, wanted - filled, &produced);
        filled += produced;
        if (status == MPG123_OK)
            continue;
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channelCount = 0;
            int encoding = 0;
            mpg123_getformat(handle.get(), &rate, &channelCount, &encoding);
            // An announcement that repeats the opened format is harmless and reading goes on;
            // another rate or channel count would no longer match what the stream reports.
            if (rate != sampleRate || channelCount != channels)
                return Error{fmt::format("{}: format changes inside the stream", source)};
            continue;
        }
        // The end is no error: the frames filled so far are returned, 0 if there were none.
        if (status == MPG123_DONE)
            break;
        return Error{fmt::format("{}: damaged MP3 data ({})", source, mpg123_strerror(handle.get()))};
    }
    return static_cast<std::int64_t>(filled / frameBytes);
}
