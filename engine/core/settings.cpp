#include "engine/core/settings.h"

#include "engine/core/log.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace {
// References nest (a URL naming serverHost naming nothing else); deeper means a cycle.
constexpr int kMaxDepth = 8;
} // namespace

Result<Settings> Settings::Load(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in)
        return Error {fmt::format("{}: cannot open settings", file.string())};
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return Error {fmt::format("{}: settings must be a JSON object", file.string())};
    Settings settings;
    for (const auto& [key, value] : document.items()) {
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
    return Expand(found == values.end() ? defaultValue : std::string_view(found->second), 0);
}

std::string Settings::Expand(std::string_view text) const { return Expand(text, 0); }

std::string Settings::Expand(std::string_view text, int depth) const
{
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find("${", position);
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open + 2);
        if (close == std::string_view::npos) {
            result.append(text.substr(position));
            break;
        }
        result.append(text.substr(position, open - position));
        const std::string_view name = text.substr(open + 2, close - open - 2);
        auto found = values.find(name);
        if (found == values.end() || depth >= kMaxDepth) {
            Log::Warning("setting reference ${{{}}} is {}", name, found == values.end() ? "unknown" : "circular");
            result.append(text.substr(open, close - open + 1));
        } else {
            result.append(Expand(found->second, depth + 1));
        }
        position = close + 1;
    }
    return result;
}
