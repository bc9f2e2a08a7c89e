/*
 * Refuses malformed request headers, puts methods in capitals, picks scratch paths for downloads
 * and looks up reply headers; only the scratch paths depend on state kept between calls.
 */
#include "engine/net/http_rules.h"

#include "engine/core/text.h"
#include "engine/net/http_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include <unistd.h>

namespace HttpRules {

std::optional<std::string> HeaderFault(std::string_view name, std::string_view value)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would count as control characters.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (name.empty() || std::any_of(name.begin(), name.end(), [&](char c) { return control(c) || c == ':' || c == ' '; }))
        return fmt::format("header name {:?} is not a token", name);
    if (std::any_of(value.begin(), value.end(), [&](char c) { return c != '\t' && control(c); }))
        return fmt::format("the value of header \"{}\" holds a control character", name);
    return std::nullopt;
}

std::string MethodOf(std::string_view method)
{
    std::string upper(method);
    // Only a to z change, whatever the locale.
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper;
}

std::filesystem::path TemporaryBeside(const std::filesystem::path& file)
{
    // Atomic because several workers may download at once; in process 4120, "map.bin" gives
    // "map.bin.part-4120-0", and the next download ends in 1.
    static std::atomic<unsigned> counter {0};
    return file.parent_path()
        / fmt::format("{}.part-{}-{}", file.filename().string(), static_cast<long>(::getpid()), counter++);
}

} // namespace HttpRules

std::string HttpResponse::Header(std::string_view name) const
{
    // When a header is repeated, the first one wins.
    for (const auto& [key, value] : headers) {
        if (Strings::SameName(key, name))
            return value;
    }
    return {};
}
