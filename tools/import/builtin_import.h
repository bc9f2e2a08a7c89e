#pragma once

#include "engine/core/result.h"
#include "tools/import/clip_maker.h"
#include "tools/import/library_import.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

/// The forty titles recordings may be installed under: [category][number - 1] is the file
/// "<category>_<number>.text" a recording of it replaces.
[[nodiscard]] const std::array<std::array<std::string, 10>, 4>& BuiltinTitles();

struct BuiltinImportReport {
    std::vector<std::string> written; // file names
    std::vector<std::string> kept; // titles the mapping does not name: their files stay as they were
    int jobs = 1;
};

/// Replaces built-in song files with clips of the recordings a mapping names: one line
/// "title,source file" (the source relative to the mapping file) per title of the table.
/// The folder's titles.json then names the recording in each place it took, and the other
/// songs keep theirs. Every source is decoded and encoded before any file is touched; when one
/// is missing or cannot be decoded, or a line names a title that is not in the table (or
/// twice), or the folder has no title table, the error names each of them and the folder is
/// left as it was.
[[nodiscard]] Result<BuiltinImportReport> ImportBuiltinSongs(const std::filesystem::path& mapping, const std::filesystem::path& out,
    const ImportOptions& options, const ImportProgress& progress = {});
