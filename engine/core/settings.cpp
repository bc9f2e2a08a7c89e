/*
 * Loads named text values, lets single entries be replaced, and resolves ${name} references when a
 * value is read. Stored text stays unexpanded, so a later override also reaches the settings that
 * refer to it. Expansion is recursive and carries the chain of settings currently open, which is
 * how cycles are found.
 */
#include "engine/core/settings.h"

#include "engine/core/json_reading.h"
#include "engine/core/log.h"

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>

Result<Settings> Settings::Load(const std::filesystem::path& file)
{
    Result<nlohmann::json> parsed = JsonReading::ParseFile(file);
    if (!parsed)
        return Error {fmt::format("settings: {}", parsed.GetError().message)};
    const nlohmann::json& document = *parsed;
    if (!document.is_object())
        return Error {fmt::format("{}: settings must be a JSON object", file.string())};
    Settings settings;
    for (const auto& [key, value] : document.items()) {
        // Strings are taken directly because dump() would put quotes around them; a number or
        // boolean becomes its JSON text, such as true.
        if (value.is_string())
            settings.values[key] = value.get<std::string>();
        else if (value.is_primitive() && !value.is_null())
            settings.values[key] = value.dump();
        else
            Log::Warning("{}: setting \"{}\" is not a plain value; ignored", file.string(), key);
    }
    return settings;
}

Result<void> Settings::Override(std::string_view assignment)
{
    // Only the first '=' splits, so "a=b=c" sets a to "b=c", and "a=" stores an empty value.
    const auto equals = assignment.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return Error {fmt::format("setting \"{}\" must be key=value", assignment)};
    Set(assignment.substr(0, equals), assignment.substr(equals + 1));
    return {};
}

void Settings::Set(std::string_view key, std::string_view value) { values[std::string(key)] = std::string(value); }

bool Settings::Has(std::string_view key) const { return values.find(key) != values.end(); }

std::string Settings::Get(std::string_view key, std::string_view defaultValue) const
{
    auto found = values.find(key);
    Chain chain;
    if (found == values.end())
        return Expand(defaultValue, chain);
    // The setting itself opens the chain, so a value that refers to its own name is caught. The
    // views point at map keys, which stay put during expansion.
    chain.push_back(found->first);
    return Expand(found->second, chain);
}

std::string Settings::Expand(std::string_view text) const
{
    Chain chain;
    return Expand(text, chain);
}

std::string Settings::Expand(std::string_view text, Chain& chain) const
{
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find("${", position);
        // With no "${", or one that is never closed, this is npos and the remaining text is copied
        // unchanged.
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open + 2);
        if (close == std::string_view::npos) {
            result.append(text.substr(position));
            break;
        }
        result.append(text.substr(position, open - position));
        // For "a${host}b", open is 1 and close is 7, giving the reference "${host}" and the name
        // "host".
        const std::string_view reference = text.substr(open, close - open + 1);
        const std::string_view name = reference.substr(2, reference.size() - 3);
        position = close + 1;
        const auto found = values.find(name);
        if (found == values.end()) {
            WarnOnce(reference, fmt::format("setting reference {} is unknown; left as written", reference));
            result.append(reference);
            continue;
        }
        // With a = "${b}" and b = "${a}", reading a reaches "${a}" while the chain is a, b, so the
        // result is "${a}".
        if (const auto start = std::find(chain.begin(), chain.end(), name); start != chain.end()) {
            // Whichever of its settings is read first, a cycle is one cycle: its members name it.
            std::vector<std::string_view> members(start, chain.end());
            std::sort(members.begin(), members.end());
            std::string loop;
            for (auto link = start; link != chain.end(); ++link)
                loop += fmt::format("{} -> ", *link);
            WarnOnce(fmt::format("{}", fmt::join(members, " ")),
                fmt::format("setting reference {} is circular ({}{}); left as written", reference, loop, name));
            result.append(reference);
            continue;
        }
        chain.push_back(found->first);
        result.append(Expand(found->second, chain));
        // Removed again so that only nesting counts as a cycle: "${a}${a}" expands both times.
        chain.pop_back();
    }
    return result;
}

void Settings::WarnOnce(std::string_view what, std::string_view message) const
{
    if (warned.insert(std::string(what)).second)
        Log::Warning("{}", message);
}
