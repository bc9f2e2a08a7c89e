// Renders the demo catalogue: every piece of the note data as an MP3 under OUT_DIR/songs and
// OUT_DIR/catalog.json, the catalogue the reference server plays by default. With --built-in,
// the first ten pieces of each category also become the game's built-in songs in DIR
// (<category>_<number>.text, MP3 data) with their titles in DIR/titles.json.
// Usage: sq_make_demo NOTES_FILE OUT_DIR [--jobs N] [--built-in DIR]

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
constexpr int kBuiltinCategories = 4;
constexpr std::size_t kBuiltinPerCategory = 10;

// Goes through WriteFileWhole like the songs do, so the catalogue and the title table replace an
// older copy only once they are complete. The cast only views the text as bytes.
Result<void> WriteText(const std::string& text, const std::filesystem::path& file)
{
    return WriteFileWhole(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), file);
}

/// The built-in songs: the clips of the first ten pieces of each category, under the names
/// the game looks for, and the title table that says what each one is.
Result<void> WriteBuiltin(const std::vector<ImportedTrack>& tracks, const std::filesystem::path& songs, const std::filesystem::path& dir)
{
    // The ordered JSON type keeps keys in the order they are set, so the written table has the
    // same layout on each run.
    nlohmann::ordered_json table;
    table["folder"] = "LocalMusic";
    table["suffix"] = ".text";
    table["titles"] = nlohmann::ordered_json::array();
    for (int category = 0; category < kBuiltinCategories; ++category) {
        nlohmann::ordered_json row = nlohmann::ordered_json::array();
        // Tracks are taken in list order, so that order decides which ten pieces become built-in.
        // Once the row is full, further matches are passed over.
        for (const ImportedTrack& track : tracks) {
            if (track.category != category || row.size() == kBuiltinPerCategory)
                continue;
            // Numbers start at 1 and follow the row: with three titles already in the row of
            // category 2, the next file is 2_4.text. The title is pushed only after the copy
            // succeeded, so file number and title position stay in step.
            const std::filesystem::path file = dir / fmt::format("{}_{}.text", category, row.size() + 1);
            std::error_code error;
            std::filesystem::create_directories(dir, error);
            // Both calls share one error_code and the copy sets it afresh, so only the copy's
            // result counts. A folder that could not be made shows up as a failed copy.
            std::filesystem::copy_file(songs / track.song, file, std::filesystem::copy_options::overwrite_existing, error);
            if (error)
                return Error {fmt::format("{}: {}", file.string(), error.message())};
            row.push_back(track.title);
        }
        // A short category stops the run before titles.json is written, so the table is only
        // written with full rows. Files copied up to then stay in dir.
        if (row.size() != kBuiltinPerCategory)
            return Error {fmt::format("category {} has {} pieces; the built-in songs need {}", category, row.size(), kBuiltinPerCategory)};
        table["titles"].push_back(std::move(row));
    }
    return WriteText(table.dump(4) + "\n", dir / "titles.json");
}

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
    std::filesystem::path builtin;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--jobs") {
            // A value that does not parse leaves jobs at 4, since from_chars changes its output
            // only on success.
            std::from_chars(argv[i + 1], argv[i + 1] + std::char_traits<char>::length(argv[i + 1]), jobs);
        } else if (option == "--built-in") {
            builtin = argv[i + 1];
        } else {
            std::fprintf(stderr, "sq_make_demo: unknown option %s\n", argv[i]);
            return 2;
        }
    }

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

    // Sized before the workers start: each call fills only its own tracks[i], so no lock is needed
    // and the vector never moves. The tracks keep the order of the parsed songs, whichever render
    // finishes first.
    std::vector<ImportedTrack> tracks(songs->size());
    std::atomic<int> failures = 0;
    RunParallel(songs->size(), jobs, [&](std::size_t i) {
        const DemoSong& song = (*songs)[i];
        const StereoBuffer buffer = RenderArrangement(song.plan, song.arrangement, kDemoMinSeconds);
        ImportedTrack& track = tracks[i];
        track.title = song.title;
        track.source = song.source;
        track.category = song.category;
        track.song = DemoSongFile(i);
        // The length includes the tail after the last chord: 2,646,000 frames at 44,100 a second
        // give 60 s.
        track.seconds = static_cast<double>(buffer.Frames()) / kSynthRate;
        if (Result<void> written = WriteMp3(buffer, out / kSongsFolder / track.song, kKilobits); !written) {
            std::fprintf(stderr, "sq_make_demo: %s\n", written.GetError().message.c_str());
            ++failures;
        }
    });
    // Checked after the whole batch, so one run reports each song that failed, and no catalogue is
    // written that names a song whose file could not be.
    if (failures > 0)
        return 1;
    std::vector<ImportedTrack> ordered;
    std::vector<std::string> warnings;
    const nlohmann::ordered_json catalog = CatalogDocument(tracks, ordered, warnings);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "sq_make_demo: %s\n", warning.c_str());
    if (Result<void> written = WriteText(catalog.dump(2) + "\n", out / kCatalogFile); !written) {
        std::fprintf(stderr, "sq_make_demo: %s\n", written.GetError().message.c_str());
        return 1;
    }
    if (!builtin.empty()) {
        // Copies the MP3s out of the songs folder, so it has to come after the parallel renders.
        if (Result<void> written = WriteBuiltin(tracks, out / kSongsFolder, builtin); !written) {
            std::fprintf(stderr, "sq_make_demo: built-in songs: %s\n", written.GetError().message.c_str());
            return 1;
        }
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
