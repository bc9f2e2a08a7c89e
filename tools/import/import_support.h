#pragma once

#include "engine/core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// A 64-bit content hash (FNV-1a) of a file's bytes and a salt, as 16 hex digits; nothing when
/// the file cannot be read.
[[nodiscard]] std::optional<std::string> HashFile(const std::filesystem::path& file, std::string_view salt);

/// The two fields of a mapping line "first,second" (either may be in double quotes); nothing
/// for a blank line or a comment (#).
[[nodiscard]] std::optional<std::pair<std::string, std::string>> SplitMappingLine(std::string_view line);

/// Fails unless folder exists (made when missing) and a file can be created in it.
[[nodiscard]] Result<void> CheckWritableFolder(const std::filesystem::path& folder);

/// Runs work(i) for i in 0..count-1 on jobs threads (0: one a core); returns the threads used.
int RunParallel(std::size_t count, int jobs, const std::function<void(std::size_t)>& work);

/// Lower case ASCII file extension with its dot.
[[nodiscard]] std::string LowerExtension(const std::filesystem::path& file);
