/*
 * Trimming hands back a view into the caller's own text, so that text must outlive the result. The
 * day helpers reduce a moment to a calendar date before printing it.
 */
#include "engine/core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace Strings {

std::string_view Trim(std::string_view text, std::string_view characters)
{
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(characters);
    // For "  ab " first is 2 and last is 3, both inclusive, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, last - first + 1);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = Lower(c);
    return lower;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

std::string DayText(std::chrono::sys_days day)
{
    const std::chrono::year_month_day date {day};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()));
}

std::string DayUtc(std::chrono::system_clock::time_point at)
{
    // floor rounds towards the past, so one second before the epoch gives 1969-12-31; a truncating
    // cast would give 1970-01-01.
    return DayText(std::chrono::floor<std::chrono::days>(at));
}

} // namespace Strings
