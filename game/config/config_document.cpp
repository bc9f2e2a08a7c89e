/*
 * Prepares config text for use and for the log. On the way in, Parse checks the document's outer
 * shape, and ExpandSettings then rewrites the strings of the parsed tree in place. On the way out,
 * Excerpt shortens what RedactSecrets has masked. The masking scans raw characters instead of a
 * parsed tree, so it also handles replies that Parse rejects.
 */
#include "game/config/config_document.h"

#include "engine/core/json_reading.h"
#include "engine/core/settings.h"

#include <fmt/format.h>

#include <cctype>

namespace {

/// The index just past the quoted string that starts at `open` (or the end of the text).
std::size_t StringEnd(std::string_view text, std::size_t open)
{
    // A backslash skips the character after it, so an escaped quote doesn't end the string. In
    // "a\"b" the scan passes the middle quote and stops after the last one.
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

std::size_t SkipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        // Only the text is lower-cased, so the suffix must be passed in lower case.
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i])
            return false;
    }
    return true;
}

bool IsSecretName(std::string_view name)
{
    for (std::string_view suffix : {"key", "secret", "token", "password"}) {
        if (EndsWithIgnoringCase(name, suffix))
            return true;
    }
    return false;
}

} // namespace

namespace ConfigDocument {

std::string FormatUrl(std::string_view format, std::string_view appVersion, std::int64_t unixMilliseconds)
{
    std::string url;
    url.reserve(format.size() + 16);
    const std::string time = std::to_string(unixMilliseconds);
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Near the end substr returns fewer than three characters, which simply don't match. On a
        // match, i += 2 plus the loop's own step passes the whole placeholder. Inserted text isn't
        // scanned again, so a "{1}" inside the version would stay as it is.
        if (format.substr(i, 3) == "{0}") {
            url += appVersion;
            i += 2;
        } else if (format.substr(i, 3) == "{1}") {
            url += time;
            i += 2;
        } else {
            url += format[i];
        }
    }
    return url;
}

Result<nlohmann::json> Parse(std::string_view text)
{
    Result<nlohmann::json> parsed = JsonReading::Parse(text, "");
    if (!parsed)
        return Error {fmt::format("not a JSON document ({})", parsed.GetError().message)};
    nlohmann::json document = std::move(*parsed);
    if (!document.is_object())
        return Error {"not a JSON object"};
    const auto configs = document.find("configs");
    if (configs == document.end() || !configs->is_array())
        return Error {"no \"configs\" array"};
    if (configs->empty())
        return Error {"the \"configs\" array is empty"};
    // One entry that isn't an object rejects the whole document, even if the others are good.
    for (const auto& record : *configs) {
        if (!record.is_object())
            return Error {"a \"configs\" entry is not an object"};
    }
    return document;
}

void ExpandSettings(nlohmann::json& value, const Settings& settings)
{
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.find("${") != std::string::npos)
            value = settings.Expand(text);
    } else if (value.is_structured()) {
        // Iterating over a JSON object yields its values, so member names are never expanded.
        for (auto& child : value)
            ExpandSettings(child, settings);
    }
}

std::string RedactSecrets(std::string_view text)
{
    // One pass over the text (it may be large and need not be valid JSON): copy it, and
    // after a quoted secret key followed by a colon, write "***" in place of a quoted value.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t keyEnd = StringEnd(text, i);
        const std::string_view token = text.substr(i, keyEnd - i);
        out += token;
        i = keyEnd;
        // A lone quote at the end of the text makes a one-character token; the size check comes
        // first because size() - 2 would wrap around.
        if (token.size() < 2 || !IsSecretName(token.substr(1, token.size() - 2)))
            continue;
        std::size_t next = SkipSpace(text, i);
        if (next >= text.size() || text[next] != ':')
            continue;
        next = SkipSpace(text, next + 1);
        if (next >= text.size() || text[next] != '"')
            continue;
        // Copies the colon and spacing unchanged, then masks the value: "appKey": "abc" becomes
        // "appKey": "***". Moving i past the value keeps it from being read as a key.
        out += text.substr(i, next - i);
        out += "\"***\"";
        i = StringEnd(text, next);
    }
    return out;
}

std::string Excerpt(std::string_view text, std::size_t limit)
{
    // Redacting comes before cutting, since a cut could remove the key or quote that the masking
    // depends on. The byte count in the result is that of the original text.
    std::string redacted = RedactSecrets(text);
    if (redacted.size() <= limit)
        return redacted;
    return fmt::format("{}... ({} bytes)", redacted.substr(0, limit), text.size());
}

} // namespace ConfigDocument
