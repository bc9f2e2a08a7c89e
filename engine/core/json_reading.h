#pragma once

#include "engine/core/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

/// Reading JSON from outside (files, replies) without letting the library's exceptions out:
/// every fault, a syntax error or a number beyond what a double holds alike, becomes an Error
/// that names the source and the line and column of the fault.
namespace JsonReading {

/// The document in `text`; `source` names where it came from (a file, a URL) in the error
/// (left out when empty).
[[nodiscard]] Result<nlohmann::json> Parse(std::string_view text, std::string_view source);
/// The document in a file; an unreadable file is an Error naming it.
[[nodiscard]] Result<nlohmann::json> ParseFile(const std::filesystem::path& file);
/// The message of one of the library's exceptions without its "[json.exception...]" tag.
[[nodiscard]] std::string Describe(const nlohmann::json::exception& error);
/// Compact JSON text that never throws: a text that is not UTF-8 has its bad bytes replaced.
[[nodiscard]] std::string Dump(const nlohmann::json& value);
[[nodiscard]] std::string Dump(const nlohmann::ordered_json& value);

} // namespace JsonReading
