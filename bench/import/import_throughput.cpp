// Figures of the import tool on a made-up library: tracks a second on one thread and on every
// core, the loudness spread of the clips before and after normalising (measured on the
// decoded MP3 files), and how the chosen section compares with the first 20 seconds.
// Usage: bench_import [TRACKS] [WORK_DIR]

#include "tests/support/import/track_maker.h"
#include "tools/import/audio_file.h"
#include "tools/import/library_import.h"
#include "tools/import/loudness.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Builds a library of synthetic tracks whose properties follow from their index, then times the
// importer on it three times: on one thread, on every core, and again over the finished output.
// The report of the many-thread run then drives the quality figures: each imported track is read
// back from that run's output folder and matched by title to the spec it was made from. Everything
// lives under one work folder, which is wiped before and after.
struct Run {
    double seconds = 0;
    ImportReport report;
};

Run Import(const std::filesystem::path& library, const std::filesystem::path& out, int jobs, bool fresh = true)
{
    // Output left from an earlier run would let the importer meet finished work, so a timed run
    // from scratch starts without the folder. Passing false keeps it, to time the repeat.
    if (fresh)
        std::filesystem::remove_all(out);
    ImportOptions options;
    options.library = library;
    options.out = out;
    options.jobs = jobs;
    Result<ImportReport> report = ImportLibrary(options);
    // A failed import ends the whole process here, so callers get a Run only from a successful
    // one, but the work folder then stays on disk.
    if (!report) {
        std::fprintf(stderr, "bench_import: %s\n", report.GetError().message.c_str());
        std::exit(1);
    }
    return {report->seconds, std::move(*report)};
}

} // namespace

int main(int argc, char** argv)
{
    // At least 3 tracks are made; text that atoi can't read counts as 0 and so also gives 3.
    const int tracks = argc > 1 ? std::max(3, std::atoi(argv[1])) : 24;
    const std::filesystem::path work = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "bench_import";
    // Deletes whatever the folder holds, including one named on the command line, so WORK_DIR must
    // not contain anything worth keeping.
    std::filesystem::remove_all(work);
    const std::filesystem::path library = work / "library";

    constexpr std::array<Container, 4> kContainers {Container::Flac, Container::Mp3, Container::Ogg, Container::Wav};
    std::vector<TrackSpec> specs;
    for (int i = 0; i < tracks; ++i) {
        TrackSpec spec;
        // Container and subfolder both cycle with period 4, so each subfolder holds one format:
        // track 5 is an MP3 in folder 1.
        spec.container = kContainers[static_cast<std::size_t>(i) % kContainers.size()];
        spec.file = library / std::to_string(i % 4) / fmt::format("track{:02}{}", i,
            spec.container == Container::Flac ? ".flac" : spec.container == Container::Mp3 ? ".mp3" : spec.container == Container::Ogg ? ".ogg" : ".wav");
        // The cycles have different lengths, so the properties combine differently from track to
        // track. Track 7 gets 170 s, a 9 s intro, 10 s parts and the lowest level, 0.04.
        spec.seconds = 150 + 10 * (i % 5);
        spec.introSeconds = 6 + 3 * (i % 6);
        spec.partSeconds = 8 + 2 * (i % 3);
        spec.level = 0.04f + 0.9f * static_cast<float>(i % 7) / 6.0f; // about 27 dB between the quietest and loudest
        spec.rate = i % 3 == 0 ? 48000 : 44100;
        spec.title = fmt::format("Track {}", i);
        spec.seed = static_cast<std::uint32_t>(i + 1);
        if (Result<void> made = MakeTrack(spec); !made) {
            std::fprintf(stderr, "bench_import: %s\n", made.GetError().message.c_str());
            return 1;
        }
        specs.push_back(spec);
    }

    // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const Run single = Import(library, work / "one", 1);
    const Run all = Import(library, work / "all", cores);
    std::printf("%d tracks of %.0f to %.0f s\n", tracks, specs.front().seconds, 190.0);
    std::printf("1 thread:   %.2f s, %.2f tracks/s\n", single.seconds, tracks / single.seconds);
    std::printf("%d threads: %.2f s, %.2f tracks/s (%.1fx)\n", all.report.jobs, all.seconds, tracks / all.seconds, single.seconds / all.seconds);
    const Run again = Import(library, work / "all", cores, false);
    std::printf("second run, nothing changed: %.2f s\n", again.seconds);

    std::vector<double> before;
    std::vector<double> after;
    double chosenOverlap = 0;
    double firstOverlap = 0;
    for (const ImportedTrack& track : all.report.imported) {
        before.push_back(track.loudnessBefore);
        Result<PcmAudio> clip = ReadAudioFile(work / "all" / "songs" / track.song);
        if (clip)
            after.push_back(IntegratedLoudness(clip->samples, clip->channels, clip->rate).value_or(0));
        // The title is the only link back to the spec, so titles must stay unique.
        const auto spec = std::find_if(specs.begin(), specs.end(), [&](const TrackSpec& s) { return s.title == track.title; });
        chosenOverlap += ChorusOverlap(*spec, track.start, 20);
        firstOverlap += ChorusOverlap(*spec, 0, 20);
    }
    const auto spread = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return fmt::format("{:.1f} to {:.1f} LUFS, {:.2f} LU apart", *low, *high, *high - *low);
    };
    std::printf("loudness of the clips before normalising: %s\n", spread(before).c_str());
    std::printf("loudness of the encoded clips:            %s\n", spread(after).c_str());
    std::printf("chorus in the clip's first 20 s: chosen section %.1f s, first 20 s of the track %.1f s (means)\n",
        chosenOverlap / static_cast<double>(tracks), firstOverlap / static_cast<double>(tracks));
    std::filesystem::remove_all(work);
    return 0;
}
