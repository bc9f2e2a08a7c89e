// Renders the demo catalogue: every piece of the note data as an MP3 under OUT_DIR/songs and
// OUT_DIR/catalog.json, the catalogue the reference server plays by default.
// Usage: sq_make_demo NOTES_FILE OUT_DIR [--jobs N]

#include "engine/core/text.h"
#include "tools/demo_songs.h"
#include "tools/import/import_support.h"
#include "tools/import/library_import.h"
#include "tools/mp3_writer.h"
#include "tools/synth.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <cstdio>

namespace {

constexpr int kKilobits = 128;
// As long as the built-in songs: enough to guess, short enough to make quickly.
constexpr double kMinSeconds = 20;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s NOTES_FILE OUT_DIR [--jobs N]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path notes = argv[1];
    const std::filesystem::path out = argv[2];
    int jobs = 4; // a shared build machine: a few cores at most
    if (argc == 5 && std::string_view(argv[3]) == "--jobs")
        std::from_chars(argv[4], argv[4] + std::char_traits<char>::length(argv[4]), jobs);

    const std::optional<std::string> text = Strings::ReadWholeFile(notes);
    if (!text) {
        std::fprintf(stderr, "sq_make_demo: %s cannot be read\n", notes.string().c_str());
        return 1;
    }
    Result<std::vector<DemoSong>> songs = ParseDemoSongs(*text);
    if (!songs) {
        std::fprintf(stderr, "sq_make_demo: %s: %s\n", notes.string().c_str(), songs.GetError().message.c_str());
        return 1;
    }

    std::vector<ImportedTrack> tracks(songs->size());
    std::atomic<int> failures = 0;
    RunParallel(songs->size(), jobs, [&](std::size_t i) {
        const DemoSong& song = (*songs)[i];
        const StereoBuffer buffer = RenderArrangement(song.plan, song.arrangement, kMinSeconds);
        ImportedTrack& track = tracks[i];
        track.title = song.title;
        track.source = song.source;
        track.category = song.category;
        track.song = fmt::format("demo_{:02}.mp3", i + 1);
        track.seconds = static_cast<double>(buffer.Frames()) / kSynthRate;
        if (Result<void> written = WriteMp3(buffer, out / kSongsFolder / track.song, kKilobits); !written) {
            std::fprintf(stderr, "sq_make_demo: %s\n", written.GetError().message.c_str());
            ++failures;
        }
    });
    if (failures > 0)
        return 1;
    std::vector<ImportedTrack> ordered;
    std::vector<std::string> warnings;
    const nlohmann::ordered_json catalog = CatalogDocument(tracks, ordered, warnings);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "sq_make_demo: %s\n", warning.c_str());
    const std::string document = catalog.dump(2) + "\n";
    if (Result<void> written = WriteFileWhole(std::span(reinterpret_cast<const unsigned char*>(document.data()), document.size()), out / kCatalogFile);
        !written) {
        std::fprintf(stderr, "sq_make_demo: %s\n", written.GetError().message.c_str());
        return 1;
    }
    double shortest = 1e9;
    double longest = 0;
    for (const ImportedTrack& track : tracks) {
        shortest = std::min(shortest, track.seconds);
        longest = std::max(longest, track.seconds);
    }
    std::printf("sq_make_demo: %zu pieces, %.1f to %.1f s, into %s\n", tracks.size(), shortest, longest, out.string().c_str());
    return 0;
}
