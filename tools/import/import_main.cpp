// songquiz-import LIBRARY_DIR --out CATALOG_DIR [--categories FILE] [--jobs N]
// songquiz-import --built-in MAPPING.csv --out DIR [--jobs N]

#include "tools/import/builtin_import.h"
#include "tools/import/library_import.h"
#include "songquiz/version.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: songquiz-import LIBRARY_DIR --out CATALOG_DIR [--categories FILE] [--jobs N]\n"
    "       songquiz-import --built-in MAPPING.csv --out DIR [--jobs N]\n"
    "  LIBRARY_DIR            music folder to turn into a catalogue for songquiz-server --catalog\n"
    "  --out DIR              where the clips and catalog.json go (a second run reuses them)\n"
    "  --categories FILE      folder-to-category mapping (default LIBRARY_DIR/categories.csv)\n"
    "  --built-in FILE        in place of LIBRARY_DIR: replace the built-in songs in DIR with\n"
    "                         clips of the recordings FILE maps to their titles (title,source)\n"
    "  --jobs N               worker threads (default one a core)\n"
    "  -h, --help             print this and exit\n"
    "  --version              print the version and exit\n";

// Help and Version are answered before anything is imported.
enum class Request { Import, Help, Version };

// The checked command line. A non-empty builtinMapping selects the built-in import; otherwise
// options.library is set, since Parse refuses both together and neither.
struct Command {
    Request request = Request::Import;
    ImportOptions options;
    std::filesystem::path builtinMapping;
};

// The whole text must be a number: "8x" stops before its end, "" and "+4" do not parse, and a
// value too large for an int reports an error. 0 is refused as well, although RunParallel would
// take it as one thread a core.
Result<int> ParseJobs(std::string_view text)
{
    int jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1)
        return Error {fmt::format("--jobs takes a number of threads from 1, not \"{}\"", text)};
    return jobs;
}

/// Every problem names the flag or argument it is about.
Result<Command> Parse(int argc, char** argv)
{
    Command command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Returns at once, so later arguments are not checked: "--help --bogus" prints the help,
        // while "--bogus --help" fails on the first argument.
        if (argument == "--help" || argument == "-h") {
            command.request = Request::Help;
            return command;
        }
        if (argument == "--version") {
            command.request = Request::Version;
            return command;
        }
        // An argument without a dash is the library folder, and a lone "-" counts as an option.
        // The dash test is not made for option values, which are consumed together with their
        // option further down.
        if (!argument.starts_with("-")) {
            if (!command.options.library.empty())
                return Error {fmt::format("one LIBRARY_DIR only, not also \"{}\"", argument)};
            command.options.library = argument;
            continue;
        }
        // Past this check the argument is one of the four options that take a value, so the chain
        // below can leave --jobs to its last branches. A new option has to be added in both
        // places.
        if (argument != "--out" && argument != "--categories" && argument != "--built-in" && argument != "--jobs")
            return Error {fmt::format("unknown option \"{}\"", argument)};
        if (i + 1 >= argc)
            return Error {fmt::format("{} needs a value", argument)};
        // Steps over the value, so the loop does not read it as an argument. It is taken as it
        // stands, even with a leading dash, and when an option is repeated the last value holds.
        const std::string_view value = argv[++i];
        if (argument == "--out")
            command.options.out = value;
        else if (argument == "--categories")
            command.options.categories = value;
        else if (argument == "--built-in")
            command.builtinMapping = value;
        else if (Result<int> jobs = ParseJobs(value); jobs)
            command.options.jobs = *jobs;
        else
            return jobs.GetError();
    }
    // Checked after the loop because the arguments may come in any order.
    const bool library = !command.options.library.empty();
    const bool builtin = !command.builtinMapping.empty();
    if (library && builtin)
        return Error {"LIBRARY_DIR and --built-in do not go together"};
    if (!library && !builtin)
        return Error {"LIBRARY_DIR (or --built-in FILE) is missing"};
    if (command.options.out.empty())
        return Error {"--out DIR is missing"};
    return command;
}

/// Files done and the current file on one line that rewrites itself on a terminal; one line a
/// file into a log.
ImportProgress TerminalProgress()
{
    const bool terminal = isatty(STDERR_FILENO) != 0;
    // On a terminal, \r goes back to the start of the line and \033[K clears it, so a shorter name
    // leaves nothing of a longer one. The line break comes with the last file. Both importers call
    // this under a lock, which keeps the output of two workers apart.
    return [terminal](std::size_t done, std::size_t total, const std::string& file) {
        if (terminal)
            std::fprintf(stderr, "\r\033[K[%zu/%zu] %s%s", done, total, file.c_str(), done == total ? "\n" : "");
        else
            std::fprintf(stderr, "[%zu/%zu] %s\n", done, total, file.c_str());
    };
}

/// Set by Ctrl-C or SIGTERM: the import stops between files and undoes what it made.
std::atomic<bool> stopSignalled = false;

// Does nothing but set the flag, since a signal handler may not allocate, print or lock. The
// workers poll the flag through stopRequested.
void OnStopSignal(int) { stopSignalled = true; }

} // namespace

// Exits with 2 for a bad command line, 1 for a failed import and 0 for success, help or version.
// Errors and progress go to stderr, so stdout carries just the result.
int main(int argc, char** argv)
{
    const Result<Command> command = Parse(argc, argv);
    if (!command) {
        std::fprintf(stderr, "songquiz-import: %s (songquiz-import --help lists the options)\n",
            command.GetError().message.c_str());
        return 2;
    }
    if (command->request == Request::Help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command->request == Request::Version) {
        std::printf("songquiz-import %s\n", kSongquizVersion);
        return 0;
    }
    // The signal handlers are not yet installed here, so Ctrl-C ends a built-in import in the
    // system's default way; ImportBuiltinSongs does not poll stopRequested.
    if (!command->builtinMapping.empty()) {
        Result<BuiltinImportReport> report = ImportBuiltinSongs(command->builtinMapping, command->options.out, command->options, TerminalProgress());
        if (!report) {
            std::fprintf(stderr, "songquiz-import: %s\n", report.GetError().message.c_str());
            return 1;
        }
        std::printf("wrote %zu built-in song(s) into %s on %d thread(s); %zu title(s) not in the mapping kept their files\n",
            report->written.size(), command->options.out.string().c_str(), report->jobs, report->kept.size());
        return 0;
    }
    // A copy, because command is const and the stop callback has to be added.
    ImportOptions options = command->options;
    options.stopRequested = [] { return stopSignalled.load(); };
    // Installed before the import starts, so that an interrupted run returns through ImportLibrary
    // and its clean-up instead of ending the process on the spot.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    Result<ImportReport> report = ImportLibrary(options, TerminalProgress());
    if (!report) {
        // After a stop the progress line on a terminal is still open, so a line break goes before
        // the message.
        std::fprintf(stderr, "%ssongquiz-import: %s\n", stopSignalled && isatty(STDERR_FILENO) != 0 ? "\n" : "", report.GetError().message.c_str());
        return stopSignalled ? 128 + SIGINT : 1;
    }
    std::fputs(DescribeReport(*report).c_str(), stdout);
    std::printf("catalogue: %s (songquiz-server --catalog %s)\n", (command->options.out / kCatalogFile).string().c_str(),
        (command->options.out / kCatalogFile).string().c_str());
    return 0;
}
