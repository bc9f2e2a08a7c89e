/*
 * Turns a mapping of titles to recordings into MP3 clips that take the place of built-in song
 * files. The mapping is first read into a list of jobs, which then run in parallel, each decoding,
 * cutting and encoding into memory. Faults of the lines and of the jobs gather in one list, and if
 * it holds anything the import ends before the first write. Otherwise the clips are written under
 * temporary names and then renamed, and titles without a line are reported as kept.
 */
#include "tools/import/builtin_import.h"

#include "tools/import/audio_file.h"
#include "tools/import/import_support.h"
#include "tools/mp3_writer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <mutex>

namespace {

// The title table the game's built-in levels use, copied in at build time.
constexpr const char* kTitleTable =
#include "builtin_song_table.inc"
    ;

// The mapping pass fills title, file and source; the worker that runs the job then sets either mp3
// or error.
struct Job {
    std::string title;
    std::string file; // "<category>_<number>.text"
    std::filesystem::path source;
    std::vector<unsigned char> mp3;
    std::string error;
};

} // namespace

// The table is parsed once, on the first call, and later calls share it; C++ makes that
// initialisation thread-safe. A table with fewer entries than the array makes at() throw.
const std::array<std::array<std::string, 10>, 4>& BuiltinTitles()
{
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

Result<BuiltinImportReport> ImportBuiltinSongs(const std::filesystem::path& mapping, const std::filesystem::path& out,
    const ImportOptions& options, const ImportProgress& progress)
{
    std::ifstream in(mapping);
    if (!in)
        return Error {fmt::format("{}: the mapping cannot be read", mapping.string())};
    if (Result<void> writable = CheckWritableFolder(out); !writable)
        return writable.GetError();

    // File numbers start at 1 while the array starts at 0: category 2, n 0 becomes "2_1.text".
    std::map<std::string, std::string> fileOfTitle;
    for (std::size_t category = 0; category < BuiltinTitles().size(); ++category)
        for (std::size_t n = 0; n < BuiltinTitles()[category].size(); ++n)
            fileOfTitle[BuiltinTitles()[category][n]] = fmt::format("{}_{}.text", category, n + 1);

    std::vector<std::string> problems;
    std::vector<Job> jobs;
    // Serves twice: it finds repeated titles here, and at the end it tells which titles the
    // mapping left alone.
    std::map<std::string, int> lineOfTitle;
    std::string line;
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
        if (const auto [at, inserted] = lineOfTitle.emplace(title, number); !inserted) {
            problems.push_back(fmt::format("line {}: \"{}\" comes again (first on line {})", number, title, at->second));
            continue;
        }
        if (source.empty()) {
            problems.push_back(fmt::format("line {}: \"{}\" names no source file", number, title));
            continue;
        }
        // A relative source is joined to the mapping's folder; an absolute one replaces that
        // folder, as the path operator defines.
        jobs.push_back({title, file->second, mapping.parent_path() / source, {}, {}});
    }

    std::mutex progressLock;
    std::size_t done = 0;
    BuiltinImportReport report;
    // Runs even when lines were at fault, so that one error can name the bad recordings too. Each
    // call touches only its own element of jobs, which needs no lock as the vector no longer
    // grows.
    report.jobs = RunParallel(jobs.size(), options.jobs, [&](std::size_t i) {
        Job& job = jobs[i];
        std::error_code error;
        Result<PcmAudio> audio = std::filesystem::is_regular_file(job.source, error)
            ? ReadAudioFile(job.source, options.clip.longestSeconds)
            : Result<PcmAudio>(Error {fmt::format("{}: missing", job.source.string())});
        // Each step runs only if the one before succeeded; otherwise it passes the earlier error
        // on, so the job reports the first thing that failed.
        Result<Clip> clip = audio ? MakeClip(*audio, options.clip) : Result<Clip>(audio.GetError());
        Result<std::vector<unsigned char>> mp3 = clip ? EncodeMp3(clip->stereo, clip->rate, options.kilobits)
                                                      : Result<std::vector<unsigned char>>(clip.GetError());
        if (mp3)
            job.mp3 = std::move(*mp3);
        else
            job.error = mp3.GetError().message;
        // Guards the counter and the callback, so progress is called by one worker at a time with
        // a rising count. It is taken after the encoding, which therefore stays parallel.
        const std::lock_guard lock(progressLock);
        if (progress)
            progress(++done, jobs.size(), job.source.string());
    });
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
    // Removal errors are ignored, because the failed write is the error to report.
    const auto discard = [&] {
        std::error_code ignored;
        for (const auto& file : staged)
            std::filesystem::remove(file, ignored);
    };
    for (const Job& job : jobs) {
        // In the target folder itself, so the rename below stays within one folder.
        const std::filesystem::path partial = out / (job.file + ".import");
        if (Result<void> written = WriteFileWhole(job.mp3, partial); !written) {
            discard();
            return Error {fmt::format("{}: nothing was written to {}", written.GetError().message, out.string())};
        }
        staged.push_back(partial);
    }
    // staged[i] belongs to jobs[i], as the loop above added one path per job in the same order.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::error_code error;
        std::filesystem::rename(staged[i], out / jobs[i].file, error);
        if (error)
            return Error {fmt::format("{}: cannot move into place ({})", (out / jobs[i].file).string(), error.message())};
        report.written.push_back(jobs[i].file);
    }
    for (const auto& [title, file] : fileOfTitle) {
        if (!lineOfTitle.contains(title))
            report.kept.push_back(title);
    }
    return report;
}
