#pragma once

// What both of the HTTP client's transports (libcurl on the desktop, the browser's fetch in a
// page) hold a request and a download to.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace HttpRules {

/// Why a header cannot go on the wire as given, or nothing. A line break in a value would end
/// the header there and start another the caller never named; other control bytes are refused
/// with it (a tab is ordinary white space in a value).
[[nodiscard]] std::optional<std::string> HeaderFault(std::string_view name, std::string_view value);

/// The method as it goes on the wire: "get" is sent as "GET".
[[nodiscard]] std::string MethodOf(std::string_view method);

/// Where a download is written before it is renamed onto `file`: beside it, named for this
/// process and download, so two downloads of one file never write into each other.
[[nodiscard]] std::filesystem::path TemporaryBeside(const std::filesystem::path& file);

} // namespace HttpRules
