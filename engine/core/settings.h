#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
    /// are left as they stand, with a warning. A reference back to a setting that is being
    /// expanded (a cycle) is left as it stands too. Each fault is warned about once.
    [[nodiscard]] std::string Expand(std::string_view text) const;

private:
    /// The settings whose values are being expanded, outermost first.
    using Chain = std::vector<std::string_view>;
    [[nodiscard]] std::string Expand(std::string_view text, Chain& chain) const;
    /// Logs the message the first time `what` (an unknown reference, a cycle) is met.
    void WarnOnce(std::string_view what, std::string_view message) const;

    std::map<std::string, std::string, std::less<>> values;
    // Faults already warned about; settings are read on the main thread only.
    mutable std::set<std::string, std::less<>> warned;
};
