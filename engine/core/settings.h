#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

/// Named values the build and the player's command line supply: server hosts, app keys,
/// placement ids, the privacy page. Values may refer to other settings as ${name}; references
/// are replaced when read, so one setting (serverHost) can move every server at once.
class Settings {
public:
    /// Reads a flat JSON object of strings (numbers and booleans are kept as their text).
    static Result<Settings> Load(const std::filesystem::path& file);

    /// Applies "key=value"; an entry without '=' is an error.
    Result<void> Override(std::string_view assignment);
    void Set(std::string_view key, std::string_view value);

    /// The value with ${...} references replaced; the default when the key is unknown.
    [[nodiscard]] std::string Get(std::string_view key, std::string_view defaultValue = {}) const;
    [[nodiscard]] bool Has(std::string_view key) const;
    /// Replaces ${name} references in any text (a URL from a config file, say). Unknown names
    /// are left as they stand, with a warning.
    [[nodiscard]] std::string Expand(std::string_view text) const;

private:
    [[nodiscard]] std::string Expand(std::string_view text, int depth) const;
    std::map<std::string, std::string, std::less<>> values;
};
