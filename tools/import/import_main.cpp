// songquiz-import LIBRARY_DIR --out CATALOG_DIR [--categories FILE] [--jobs N]
// songquiz-import --built-in MAPPING.csv --out DIR [--jobs N]

#include "tools/import/builtin_import.h"
#include "tools/import/library_import.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

// Turns the command line into one of two imports and reports how it went. Parse fills a Command,
// then main runs ImportBuiltinSongs when a mapping file was named and ImportLibrary otherwise,
// handing either one the callback made by TerminalProgress. Progress and errors go to stderr and
// the closing report to stdout, so the report can be redirected on its own. The exit status is 2
// for a bad command line, 1 for a failed import and 0 for success.
constexpr const char* kUsage =
    "usage: songquiz-import LIBRARY_DIR --out CATALOG_DIR [--categories FILE] [--jobs N]\n"
    "       songquiz-import --built-in MAPPING.csv --out DIR [--jobs N]\n";

// An empty builtinMapping selects the library import; Parse lets exactly one of it and
// options.library be set.
struct Command {
    ImportOptions options;
    std::filesystem::path builtinMapping;
};

std::optional<Command> Parse(int argc, char** argv)
{
    Command command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A flag that lacks its value matches no branch and falls to the last else, so a trailing
        // "--out" is refused.
        const bool hasValue = i + 1 < argc;
        if (argument == "--out" && hasValue)
            command.options.out = argv[++i];
        else if (argument == "--categories" && hasValue)
            command.options.categories = argv[++i];
        else if (argument == "--built-in" && hasValue)
            command.builtinMapping = argv[++i];
        else if (argument == "--jobs" && hasValue) {
            const std::string_view text = argv[++i];
            // from_chars stops at the first character it cannot use, so the end is checked too:
            // "4x" would otherwise pass as 4.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), command.options.jobs);
            if (error != std::errc() || end != text.data() + text.size() || command.options.jobs < 1)
                return std::nullopt;
        } else if (!argument.starts_with("--") && command.options.library.empty())
            command.options.library = argument;
        else
            return std::nullopt;
    }
    const bool library = !command.options.library.empty();
    const bool builtin = !command.builtinMapping.empty();
    // Equal flags mean that both sources were given or neither was.
    if (command.options.out.empty() || library == builtin)
        return std::nullopt;
    return command;
}

/// Files done and the current file on one line that rewrites itself on a terminal; one line a
/// file into a log.
ImportProgress TerminalProgress()
{
    const bool terminal = isatty(STDERR_FILENO) != 0;
    // The escape sequence erases the old line, or the tail of a longer file name would stay behind
    // a shorter one. The line break comes only with the last file.
    return [terminal](std::size_t done, std::size_t total, const std::string& file) {
        if (terminal)
            std::fprintf(stderr, "\r\033[K[%zu/%zu] %s%s", done, total, file.c_str(), done == total ? "\n" : "");
        else
            std::fprintf(stderr, "[%zu/%zu] %s\n", done, total, file.c_str());
    };
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Command> command = Parse(argc, argv);
    if (!command) {
        std::fputs(kUsage, stderr);
        return 2;
    }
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
    Result<ImportReport> report = ImportLibrary(command->options, TerminalProgress());
    if (!report) {
        std::fprintf(stderr, "songquiz-import: %s\n", report.GetError().message.c_str());
        return 1;
    }
    std::fputs(DescribeReport(*report).c_str(), stdout);
    std::printf("catalogue: %s (songquiz-server --catalog %s)\n", (command->options.out / kCatalogFile).string().c_str(),
        (command->options.out / kCatalogFile).string().c_str());
    return 0;
}
