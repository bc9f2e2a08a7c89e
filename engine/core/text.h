#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

/// Small text helpers every layer shares: trimming, ASCII case, reading a file whole and the
/// UTC day as text. Case is ASCII only on purpose: header names, keys and file names compare
/// byte for byte beyond it, whatever the locale.
namespace Strings {

/// Space, tab, carriage return, line feed, form feed and vertical tab.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";

/// `text` without the leading and trailing characters found in `characters`.
[[nodiscard]] std::string_view Trim(std::string_view text, std::string_view characters = kWhiteSpace);
/// A letter A-Z in lower case; any other byte as it is.
[[nodiscard]] char Lower(char c);
[[nodiscard]] std::string Lower(std::string_view text);
/// Equal but for the case of ASCII letters.
[[nodiscard]] bool SameName(std::string_view a, std::string_view b);

/// Every byte of a file; empty when it cannot be opened or a read fails.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

/// "YYYY-MM-DD" of a day.
[[nodiscard]] std::string DayText(std::chrono::sys_days day);
/// "YYYY-MM-DD" of the UTC day a moment falls in.
[[nodiscard]] std::string DayUtc(std::chrono::system_clock::time_point at);

} // namespace Strings
