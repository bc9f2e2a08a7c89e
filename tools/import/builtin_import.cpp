/*
 * Replaces built-in song files with MP3 clips of the recordings a mapping file names.
 * ImportBuiltinSongs reads the folder's title table and the mapping, decodes and encodes each
 * source on worker threads, and collects the problems of all of them before it writes. The results
 * are then staged beside their places and renamed in, the title table last. BuiltinTitles gives
 * the fixed grid that ties a title to its category and number, and both the table check and the
 * file names rest on it.
 */
#include "tools/import/builtin_import.h"

#include "tools/import/audio_file.h"
#include "tools/import/import_support.h"
#include "tools/mp3_writer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

namespace {

// The titles recordings may be installed under, copied in at build time; each has its place
// (category and number) among the built-in songs.
constexpr const char* kTitleTable =
#include "builtin_song_table.inc"
    ;

// One accepted mapping line on its way to a song file. A single worker fills either mp3 or error,
// and the calling thread reads them once RunParallel has returned, so the fields need no lock.
struct Job {
    std::string title;
    // MP3 bytes are stored under this name, whatever its extension says.
    std::string file; // "<category>_<number>.text"
    std::filesystem::path source;
    std::vector<unsigned char> mp3;
    // Empty means the clip was encoded.
    std::string error;
};

constexpr const char* kInstalledTitles = "titles.json";

/// The folder's own title table, which says what each of its song files is; a table of four
/// rows of ten titles, or an error naming the file.
Result<nlohmann::ordered_json> ReadInstalledTitles(const std::filesystem::path& out)
{
    const std::filesystem::path file = out / kInstalledTitles;
    std::ifstream in(file);
    if (!in)
        return Error {fmt::format("{}: missing; it says what each song file of the folder is", file.string())};
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so fails the check below. The ordered type keeps the file's keys in their order when the
    // table is written back.
    nlohmann::ordered_json table = nlohmann::ordered_json::parse(in, nullptr, false);
    const auto rows = table.is_object() ? table.find("titles") : table.end();
    // The shape has to match BuiltinTitles exactly, because ImportBuiltinSongs later assigns to
    // titles[category][n] without checking the place again.
    bool good = table.is_object() && rows != table.end() && rows->is_array() && rows->size() == BuiltinTitles().size();
    for (std::size_t row = 0; good && row < rows->size(); ++row) {
        const nlohmann::ordered_json& line = (*rows)[row];
        good = line.is_array() && line.size() == BuiltinTitles()[row].size()
            && std::all_of(line.begin(), line.end(), [](const nlohmann::ordered_json& title) { return title.is_string(); });
    }
    if (!good)
        return Error {fmt::format("{}: not a table of {} rows of {} titles", file.string(), BuiltinTitles().size(), BuiltinTitles()[0].size())};
    return table;
}

} // namespace

const std::array<std::array<std::string, 10>, 4>& BuiltinTitles()
{
    // Built at the first call, once even when threads race for it, and the reference stays good
    // until the program ends. A compiled-in table without the four by ten strings makes parse, at
    // or get throw here.
    static const std::array<std::array<std::string, 10>, 4> titles = [] {
        std::array<std::array<std::string, 10>, 4> table;
        const nlohmann::json document = nlohmann::json::parse(kTitleTable);
        for (std::size_t category = 0; category < table.size(); ++category)
            for (std::size_t n = 0; n < table[category].size(); ++n)
                table[category][n] = document.at("titles").at(category).at(n).get<std::string>();
        return table;
    }();
    return titles;
}

// Works in phases: check the folder and its table, read the mapping, encode into memory, stage,
// rename. Mapping and source problems are gathered in one list, so a single run reports all of
// them.
Result<BuiltinImportReport> ImportBuiltinSongs(const std::filesystem::path& mapping, const std::filesystem::path& out,
    const ImportOptions& options, const ImportProgress& progress)
{
    std::ifstream in(mapping);
    if (!in)
        return Error {fmt::format("{}: the mapping cannot be read", mapping.string())};
    if (Result<void> writable = CheckWritableFolder(out); !writable)
        return writable.GetError();

    // Read before any decoding, so a folder without a good table fails at once and not after
    // minutes of encoding.
    Result<nlohmann::ordered_json> installed = ReadInstalledTitles(out);
    if (!installed)
        return Error {fmt::format("{}; nothing was written to {}", installed.GetError().message, out.string())};

    std::map<std::string, std::string> fileOfTitle;
    std::map<std::string, std::pair<std::size_t, std::size_t>> placeOfTitle;
    for (std::size_t category = 0; category < BuiltinTitles().size(); ++category)
        for (std::size_t n = 0; n < BuiltinTitles()[category].size(); ++n) {
            // Numbers in file names count from 1 while the grid counts from 0: category 2, n 4 is
            // "2_5.text", and its place stays {2, 4}.
            fileOfTitle[BuiltinTitles()[category][n]] = fmt::format("{}_{}.text", category, n + 1);
            placeOfTitle[BuiltinTitles()[category][n]] = {category, n};
        }

    std::vector<std::string> problems;
    std::vector<Job> jobs;
    // The line each known title first came on. It finds repeats here and, at the end, tells which
    // titles were left out.
    std::map<std::string, int> lineOfTitle;
    std::string line;
    // Blank lines and comments count too, so the number matches what an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        const auto fields = SplitMappingLine(line);
        if (!fields)
            continue;
        const auto& [title, source] = *fields;
        const auto file = fileOfTitle.find(title);
        if (file == fileOfTitle.end()) {
            if (number > 1 || title != "title") // a header line is welcome
                problems.push_back(fmt::format("line {}: \"{}\" is not a title of the built-in songs", number, title));
            continue;
        }
        // The title is noted before its source is checked, so a second line for it counts as a
        // repeat even when the first named no source.
        if (const auto [at, inserted] = lineOfTitle.emplace(title, number); !inserted) {
            problems.push_back(fmt::format("line {}: \"{}\" comes again (first on line {})", number, title, at->second));
            continue;
        }
        if (source.empty()) {
            problems.push_back(fmt::format("line {}: \"{}\" names no source file", number, title));
            continue;
        }
        // Joined to the mapping's own folder: "lists/a.csv" with "rec/x.mp3" gives
        // "lists/rec/x.mp3". An absolute source replaces that folder altogether.
        jobs.push_back({title, file->second, mapping.parent_path() / source, {}, {}});
    }

    std::mutex progressLock;
    std::size_t done = 0;
    BuiltinImportReport report;
    // Runs even when the mapping already has problems, so that undecodable sources are reported
    // along with them. The jobs vector keeps its size meanwhile, and each worker touches its own
    // element.
    report.jobs = RunParallel(jobs.size(), options.jobs, [&](std::size_t i) {
        Job& job = jobs[i];
        std::error_code error;
        // From here each step runs if the one before succeeded and otherwise hands its error on,
        // so mp3 ends up with the first failure of the chain.
        Result<PcmAudio> audio = std::filesystem::is_regular_file(job.source, error)
            ? ReadAudioFile(job.source, options.clip.longestSeconds)
            : Result<PcmAudio>(Error {fmt::format("{}: missing", job.source.string())});
        Result<Clip> clip = audio ? MakeClip(*audio, options.clip) : Result<Clip>(audio.GetError());
        Result<std::vector<unsigned char>> mp3 = clip ? EncodeMp3(clip->stereo, clip->rate, options.kilobits)
                                                      : Result<std::vector<unsigned char>>(clip.GetError());
        if (mp3)
            job.mp3 = std::move(*mp3);
        else
            job.error = mp3.GetError().message;
        // Guards the counter and keeps progress calls from overlapping.
        const std::lock_guard lock(progressLock);
        if (progress)
            progress(++done, jobs.size(), job.source.string());
    });
    // Gathered after the threads have joined, so the errors come in mapping order and not in the
    // order the threads finished.
    for (const Job& job : jobs) {
        if (!job.error.empty())
            problems.push_back(fmt::format("\"{}\" ({}): {}", job.title, job.source.string(), job.error));
    }
    if (!problems.empty()) {
        std::string message = fmt::format("{}: nothing was written to {}:", mapping.string(), out.string());
        for (const std::string& problem : problems)
            message += "\n  " + problem;
        return Error {message};
    }

    // Every file beside its place first, then all moved in: a failed write leaves no mix.
    std::vector<std::filesystem::path> staged;
    const auto discard = [&] {
        std::error_code ignored;
        for (const auto& file : staged)
            std::filesystem::remove(file, ignored);
    };
    // Writes to a name in the same folder, such as "2_5.text.import", so that the later rename
    // stays on one file system. A failed write removes what was staged before it.
    const auto stage = [&](std::span<const unsigned char> bytes, const std::string& file) -> Result<void> {
        const std::filesystem::path partial = out / (file + ".import");
        if (Result<void> written = WriteFileWhole(bytes, partial); !written) {
            discard();
            return Error {fmt::format("{}: nothing was written to {}", written.GetError().message, out.string())};
        }
        staged.push_back(partial);
        return {};
    };
    // The table names the recording in each file it replaces; the others keep their titles.
    nlohmann::ordered_json& titles = (*installed)["titles"];
    for (const Job& job : jobs) {
        if (Result<void> staging = stage(job.mp3, job.file); !staging)
            return staging.GetError();
        const auto [category, n] = placeOfTitle.at(job.title);
        titles[category][n] = job.title;
    }
    const std::string table = installed->dump(4) + "\n";
    if (Result<void> staging = stage(std::span(reinterpret_cast<const unsigned char*>(table.data()), table.size()), kInstalledTitles); !staging)
        return staging.GetError();
    // The songs first and the table last: until the table moves in, no title names a song
    // that is not yet in place.
    for (std::size_t i = 0; i < staged.size(); ++i) {
        // The staged files stand in the order of jobs with the table after them, so index
        // jobs.size() is the table. A mapping without songs still rewrites the table.
        const std::string file = i < jobs.size() ? jobs[i].file : std::string(kInstalledTitles);
        std::error_code error;
        std::filesystem::rename(staged[i], out / file, error);
        if (error)
            return Error {fmt::format("{}: cannot move into place ({})", (out / file).string(), error.message())};
        if (i < jobs.size())
            report.written.push_back(file);
    }
    // A title with a line but no clip has already ended the run above, so a title without a line
    // is one whose file was left alone. The map yields them in title order.
    for (const auto& [title, file] : fileOfTitle) {
        if (!lineOfTitle.contains(title))
            report.kept.push_back(title);
    }
    return report;
}
