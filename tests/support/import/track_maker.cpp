/*
 * Synthesizes a test song from a TrackSpec, writes it in the requested container and can report
 * where its choruses lie. MakeTrack renders interleaved float samples first, then encodes them as
 * MP3 or through libsndfile, and tags the finished file last. ChorusSpans and ChorusOverlap read
 * no audio: they repeat the renderer's part arithmetic, so a change to the layout in one must be
 * made in the other. The notes depend on the spec alone, so the same spec renders the same
 * samples.
 */
#include "tests/support/import/track_maker.h"

#include "tools/mp3_writer.h"

#include <fmt/format.h>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

constexpr double kNoteSeconds = 0.5;
constexpr std::array<int, 7> kMajor {0, 2, 4, 5, 7, 9, 11};

/// A tune of eight notes a part, drawn from seed.
std::vector<int> Tune(std::uint32_t seed, std::size_t notes)
{
    std::vector<int> pitches;
    int degree = 7;
    for (std::size_t i = 0; i < notes; ++i) {
        seed = seed * 1664525U + 1013904223U;
        // The top byte of the wrapping 32-bit state gives a step from -3 to 3, and the clamp keeps
        // the tune within two octaves. From degree 7, a top byte of 200 gives 200 % 7 - 3 = 1, so
        // degree 8 and pitch 60 + 12 + 2 = 74.
        degree = std::clamp(degree + static_cast<int>((seed >> 24) % 7) - 3, 0, 13);
        pitches.push_back(60 + 12 * (degree / 7) + kMajor[static_cast<std::size_t>(degree % 7)]);
    }
    return pitches;
}

// Mixes into what is already there, so overlapping notes sum; a note running past the end of the
// buffer is cut off.
void AddTone(std::vector<double>& mono, int rate, double start, double seconds, double pitch, double amplitude)
{
    const double hertz = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
    const auto first = static_cast<std::size_t>(start * rate);
    const auto count = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < count && first + i < mono.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The 10 ms ramp from zero avoids a click at the onset; the decay leaves about 29% after
        // half a second.
        const double envelope = std::min(1.0, t / 0.01) * std::exp(-2.5 * t);
        const double phase = 2 * M_PI * hertz * t;
        mono[first + i] += amplitude * envelope * (0.7 * std::sin(phase) + 0.2 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
    }
}

std::vector<float> Render(const TrackSpec& spec)
{
    const auto frames = static_cast<std::size_t>(spec.seconds * spec.rate);
    std::vector<double> mono(frames, 0.0);
    // A chord struck less than two seconds before the introduction ends rings on into the first
    // verse.
    for (double t = 0; t < std::min(spec.introSeconds, spec.seconds); t += 2.0)
        for (int pitch : {48, 52, 55})
            AddTone(mono, spec.rate, t, 2.0, pitch, spec.level * 0.05);
    const auto notesPerPart = static_cast<std::size_t>(spec.partSeconds / kNoteSeconds);
    // Drawn once, outside the loop, so that every chorus repeats the same notes; a verse mixes its
    // part number into the seed instead.
    const std::vector<int> chorus = Tune(spec.seed * 7919U + 1, notesPerPart);
    int part = 0;
    // Even parts are verses and odd ones choruses. partSeconds must be above zero for start to
    // advance.
    for (double start = spec.introSeconds; start < spec.seconds; start += spec.partSeconds, ++part) {
        const bool isChorus = part % 2 == 1;
        const std::vector<int> tune = isChorus ? chorus : Tune(spec.seed * 104729U + static_cast<std::uint32_t>(part), notesPerPart);
        const double amplitude = spec.level * (isChorus ? 1.0 : 0.5);
        for (std::size_t n = 0; n < tune.size(); ++n) {
            AddTone(mono, spec.rate, start + static_cast<double>(n) * kNoteSeconds, kNoteSeconds, tune[n], amplitude * 0.7);
            if (n % 4 == 0) // a bass note on each bar
                AddTone(mono, spec.rate, start + static_cast<double>(n) * kNoteSeconds, 2.0, tune[n] - 24, amplitude * 0.4);
        }
    }
    std::vector<float> samples;
    samples.reserve(frames * static_cast<std::size_t>(spec.channels));
    // Summed tones can exceed full scale, hence the clamp; each channel gets the same value.
    for (const double value : mono)
        for (int channel = 0; channel < spec.channels; ++channel)
            samples.push_back(static_cast<float>(std::clamp(value, -1.0, 1.0)));
    return samples;
}

Result<void> WriteWithSndfile(const TrackSpec& spec, const std::vector<float>& samples)
{
    SF_INFO info {};
    info.samplerate = spec.rate;
    info.channels = spec.channels;
    // Anything but Wav and Flac becomes Ogg Vorbis here, so MakeTrack must route Mp3 elsewhere.
    info.format = spec.container == Container::Wav ? (SF_FORMAT_WAV | SF_FORMAT_PCM_16)
        : spec.container == Container::Flac         ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16)
                                                    : (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    std::unique_ptr<SNDFILE, decltype(&sf_close)> file(sf_open(spec.file.c_str(), SFM_WRITE, &info), &sf_close);
    if (!file)
        return Error {fmt::format("{}: {}", spec.file.string(), sf_strerror(nullptr))};
    // In pieces: the Vorbis encoder takes its input buffer from the stack.
    constexpr sf_count_t kPiece = 4096;
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(spec.channels));
    // Positions count frames, not samples, hence the multiplication by channels below. 10000
    // frames go out as 4096, 4096 and 1808.
    for (sf_count_t at = 0; at < frames; at += kPiece) {
        const sf_count_t count = std::min(kPiece, frames - at);
        if (sf_writef_float(file.get(), samples.data() + at * spec.channels, count) != count)
            return Error {fmt::format("{}: {}", spec.file.string(), sf_strerror(file.get()))};
    }
    return {};
}

} // namespace

Result<void> MakeTrack(const TrackSpec& spec)
{
    std::filesystem::create_directories(spec.file.parent_path());
    const std::vector<float> samples = Render(spec);
    if (spec.container == Container::Mp3) {
        std::vector<float> stereo;
        // The encoder is handed two channels: mono is doubled, and channels past the second are
        // dropped.
        for (std::size_t i = 0; i < samples.size(); i += static_cast<std::size_t>(spec.channels)) {
            stereo.push_back(samples[i]);
            stereo.push_back(samples[i + (spec.channels > 1 ? 1 : 0)]);
        }
        Result<std::vector<unsigned char>> mp3 = EncodeMp3(stereo, spec.rate, 128);
        if (!mp3)
            return mp3.GetError();
        if (Result<void> written = WriteFileWhole(*mp3, spec.file); !written)
            return written;
    } else if (Result<void> written = WriteWithSndfile(spec, samples); !written) {
        return written;
    }
    // An empty title skips tagging altogether, so an artist given alone is not written.
    if (spec.title.empty())
        return {};
    // The sndfile handle was closed when WriteWithSndfile returned, so TagLib opens a complete
    // file.
    TagLib::FileRef tagged(spec.file.c_str());
    if (tagged.isNull() || !tagged.tag())
        return Error {fmt::format("{}: TagLib cannot tag it", spec.file.string())};
    tagged.tag()->setTitle(TagLib::String(spec.title, TagLib::String::UTF8));
    tagged.tag()->setArtist(TagLib::String(spec.artist, TagLib::String::UTF8));
    if (!tagged.save())
        return Error {fmt::format("{}: TagLib cannot save the tags", spec.file.string())};
    return {};
}

std::vector<std::pair<double, double>> ChorusSpans(const TrackSpec& spec)
{
    std::vector<std::pair<double, double>> spans;
    int part = 0;
    // With the default spec this yields [8, 16) and [24, 32); at 30 seconds long, the second would
    // end at 30.
    for (double start = spec.introSeconds; start < spec.seconds; start += spec.partSeconds, ++part)
        if (part % 2 == 1)
            spans.emplace_back(start, std::min(spec.seconds, start + spec.partSeconds));
    return spans;
}

double ChorusOverlap(const TrackSpec& spec, double start, double seconds)
{
    double overlap = 0;
    // A chorus outside the window gives a negative difference, which counts as zero. With the
    // default spec, 15 seconds from 12 overlap by 4 + 3 = 7.
    for (const auto& [from, to] : ChorusSpans(spec))
        overlap += std::max(0.0, std::min(to, start + seconds) - std::max(from, start));
    return overlap;
}
