/*
 * Turns float stereo samples into MP3 bytes with LAME, and puts blocks of bytes on disk so that a
 * reader finds either the old file or the complete new one. Encoding happens wholly in memory:
 * settings, chunks, flush, then the info frame laid over the start. Writing goes to a sibling file
 * that is renamed at the end. Failures travel up as Error values, the system's reason from below
 * and the path added above. No state is kept between calls.
 */
#include "tools/mp3_writer.h"

#include "tools/synth.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <lame.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <array>
#include <memory>
#include <vector>

namespace {

using Lame = std::unique_ptr<lame_global_flags, decltype(&lame_close)>;

// LAME's fast end: audibly fine for placeholder music, and quick enough to make every
// asset in a few seconds.
constexpr int kQuality = 7;
constexpr int kChunkFrames = 8192;

} // namespace

Result<std::vector<unsigned char>> EncodeMp3(std::span<const float> samples, int sampleRate, int kilobitsPerSecond)
{
    Lame lame(lame_init(), &lame_close);
    if (!lame)
        return Error{"cannot start the MP3 encoder"};
    lame_set_in_samplerate(lame.get(), sampleRate);
    lame_set_out_samplerate(lame.get(), kSynthRate);
    lame_set_num_channels(lame.get(), 2);
    lame_set_mode(lame.get(), JOINT_STEREO);
    lame_set_VBR(lame.get(), vbr_off);
    lame_set_brate(lame.get(), kilobitsPerSecond);
    lame_set_quality(lame.get(), kQuality);
    lame_set_bWriteVbrTag(lame.get(), 1);
    // LAME takes its settings into use here, so they must all be made before this call and
    // encoding may only start after it.
    if (lame_init_params(lame.get()) < 0)
        return Error{fmt::format("the MP3 encoder refused its settings ({} Hz, {} kbps)", sampleRate, kilobitsPerSecond)};

    std::vector<unsigned char> mp3;
    // Room for LAME's worst case of 1.25 bytes a sample plus 7200: 8192 * 5 / 4 + 7200 = 17440
    // bytes. The flush reuses the same buffer.
    std::vector<unsigned char> chunk(static_cast<std::size_t>(kChunkFrames * 5 / 4 + 7200));
    const auto frames = static_cast<std::int64_t>(samples.size() / 2);
    for (std::int64_t frame = 0; frame < frames; frame += kChunkFrames) {
        // The last chunk is shorter: 20000 frames go in as 8192, 8192 and 3616.
        const int count = static_cast<int>(std::min<std::int64_t>(kChunkFrames, frames - frame));
        const int written = lame_encode_buffer_interleaved_ieee_float(lame.get(),
            samples.data() + frame * 2, count, chunk.data(), static_cast<int>(chunk.size()));
        if (written < 0)
            return Error{fmt::format("MP3 encoding failed ({})", written)};
        mp3.insert(mp3.end(), chunk.begin(), chunk.begin() + written);
    }
    // The encoder holds samples back between calls; without the flush the end of the sound would
    // be missing.
    const int flushed = lame_encode_flush(lame.get(), chunk.data(), static_cast<int>(chunk.size()));
    if (flushed < 0)
        return Error{fmt::format("MP3 encoding failed at the end ({})", flushed)};
    mp3.insert(mp3.end(), chunk.begin(), chunk.begin() + flushed);

    // The encoder kept the first frame free for the info frame, known only now.
    std::array<unsigned char, 2880> tag {};
    // Must follow the flush, when the totals are final. The call returns the size it needs if the
    // buffer is too small, hence the check before the copy, which overwrites the reserved frame
    // and leaves the length unchanged.
    const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
    if (tagSize > 0 && tagSize <= tag.size() && tagSize <= mp3.size())
        std::copy_n(tag.begin(), tagSize, mp3.begin());
    return mp3;
}

namespace {

/// The system's words for the last failed call ("No space left on device").
std::string SystemReason(int number) { return std::error_code(number, std::generic_category()).message(); }

/// Writes all of bytes to a new file; the reason of the first failure, when one fails.
Result<void> WriteNewFile(std::span<const unsigned char> bytes, const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error{SystemReason(errno)};
    // write may take only part of the bytes, so at moves on by what was taken and the loop offers
    // the rest.
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // errno is saved before close, which may change it. A write of zero bytes sets no
            // errno, so it is reported as a full disk.
            const int number = wrote < 0 ? errno : ENOSPC;
            ::close(fd);
            return Error{SystemReason(number)};
        }
        at += static_cast<std::size_t>(wrote);
    }
    // A network or quota file system may tell a failed write only at the close.
    if (::close(fd) != 0)
        return Error{SystemReason(errno)};
    return {};
}

} // namespace

Result<void> WriteFileWhole(std::span<const unsigned char> bytes, const std::filesystem::path& path)
{
    std::error_code ignored;
    // A failure here is not reported by itself; the open that follows then fails and gives the
    // reason.
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::filesystem::path partial = path;
    // Appends to the full name, so a.mp3 becomes a.mp3.partial in the same folder. The rename then
    // stays on one file system and replaces an old file in one step. The name is fixed, so a path
    // needs to have one writer at a time.
    partial += ".partial";
    if (Result<void> written = WriteNewFile(bytes, partial); !written) {
        std::filesystem::remove(partial, ignored);
        return Error{fmt::format("{}: cannot write ({})", partial.string(), written.GetError().message)};
    }
    std::error_code renamed;
    std::filesystem::rename(partial, path, renamed);
    if (renamed) {
        std::filesystem::remove(partial, ignored);
        return Error{fmt::format("{}: cannot move into place ({})", path.string(), renamed.message())};
    }
    return {};
}

Result<void> WriteMp3(const StereoBuffer& buffer, const std::filesystem::path& path, int kilobitsPerSecond)
{
    // EncodeMp3 does not know the path, so its message gets it here; WriteFileWhole puts a path
    // into its own messages.
    Result<std::vector<unsigned char>> mp3 = EncodeMp3(buffer.Samples(), kSynthRate, kilobitsPerSecond);
    if (!mp3)
        return Error{fmt::format("{}: {}", path.string(), mp3.GetError().message)};
    return WriteFileWhole(*mp3, path);
}
