/*
 * Keeps a sliding stretch of decoded frames, held of them starting at first, in one fixed buffer
 * over an MP3 stream. Open obtains the reader and checks it against the clip; Fill then moves the
 * stretch to cover a requested frame, by reading on or by seeking. Once a seek or read has failed,
 * Fill refuses every later call.
 */
#include "engine/audio/stream_window.h"

#include "engine/audio/mp3_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <span>

Result<std::unique_ptr<StreamWindow>> StreamWindow::Open(const AudioClip& clip)
{
    // The reader the clip was made with is used once, by its first player; later players
    // open the file anew.
    std::unique_ptr<Mp3Stream> stream = clip.TakeOpenedStream();
    if (!stream) {
        Result<std::unique_ptr<Mp3Stream>> opened = Mp3Stream::Open(clip.File());
        if (!opened)
            return opened.GetError();
        stream = std::move(*opened);
    }
    if (stream->SampleRate() != clip.SampleRate() || stream->Channels() != clip.Channels()
        || stream->Frames() != clip.Frames())
        return Error{fmt::format("{}: the file changed since it was opened", clip.File().string())};
    return std::unique_ptr<StreamWindow>(new StreamWindow(std::move(stream)));
}

StreamWindow::StreamWindow(std::unique_ptr<Mp3Stream> opened)
    : stream(std::move(opened))
    , channels(stream->Channels())
    , frames(stream->Frames())
    , buffer(static_cast<std::size_t>(kCapacityFrames * channels))
{
}

StreamWindow::~StreamWindow() = default;

bool StreamWindow::Fill(std::int64_t frame)
{
    if (failed || frame < 0 || frame >= frames)
        return false;
    const std::int64_t end = first + held;
    const std::int64_t start = std::max<std::int64_t>(0, frame - kHistoryFrames);
    if (frame >= end && start <= end) {
        // Reading on: the decoder is at the window's end already. Keep the history, drop
        // the rest and decode what follows.
        const std::int64_t keepFrom = std::max(first, start);
        const std::int64_t kept = end - keepFrom;
        // With first 0, end 1000 and start 900, the last 100 frames move to the front. The two
        // ranges may overlap, hence memmove.
        if (keepFrom > first && kept > 0)
            std::memmove(buffer.data(), buffer.data() + (keepFrom - first) * channels,
                static_cast<std::size_t>(kept * channels) * sizeof(std::int16_t));
        first = keepFrom;
        held = kept;
    } else {
        ++seeks;
        if (Result<void> sought = stream->Seek(start); !sought) {
            failed = true;
            return false;
        }
        first = start;
        held = 0;
    }
    // The target is the nearer of the buffer's capacity and the read-ahead past frame, less what
    // is already held, so the read cannot run over the buffer.
    const std::int64_t wanted = std::min(first + kCapacityFrames, frame + kReadAheadFrames) - (first + held);
    const std::span<std::int16_t> room(buffer.data() + held * channels, static_cast<std::size_t>(wanted * channels));
    Result<std::int64_t> read = stream->Read(room);
    if (!read) {
        failed = true;
        return false;
    }
    held += *read;
    // Read may return fewer frames than wanted near the stream's end; success means that frame
    // itself is covered, not that the room was filled.
    return frame < first + held;
}
