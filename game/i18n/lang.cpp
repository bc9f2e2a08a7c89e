/*
 * Loads one language's texts, font name and list of names from JSON files and answers lookups from
 * memory. The constructor calls init, which empties everything before reading, so a repeated call
 * leaves nothing of the earlier load. Bad entries are skipped one by one, and translate falls back
 * to the key itself.
 */
#include "game/i18n/lang.h"

#include "engine/core/log.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>

namespace {

std::optional<nlohmann::json> ReadJson(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    // A missing file is not logged here, because for the names it merely means trying English
    // next.
    if (!stream)
        return std::nullopt;
    // With exceptions turned off, broken JSON comes back as a discarded value, which the next
    // check catches.
    nlohmann::json parsed = nlohmann::json::parse(stream, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        Log::Error("lang: {} is not a JSON object", file.string());
        return std::nullopt;
    }
    return parsed;
}

std::string StringAt(const nlohmann::json& object, std::string_view key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string {};
}

}

Lang::Lang(std::filesystem::path assetsDir, std::string language)
    : assetsDir(std::move(assetsDir))
    , language(std::move(language))
{
    init();
}

void Lang::init()
{
    localizedText.clear();
    langNames.names.clear();
    font.clear();
    const std::filesystem::path table = assetsDir / "Lang" / (language + ".json");
    if (std::optional<nlohmann::json> data = ReadJson(table)) {
        font = StringAt(*data, "fontPath");
        const auto items = data->find("items");
        if (items != data->end() && items->is_array()) {
            for (const nlohmann::json& item : *items) {
                // The last item with a given key wins. An item whose value is missing or not a
                // string is stored as empty text, and translate then returns that empty text, not
                // the key.
                if (item.is_object() && item.contains("key") && item["key"].is_string())
                    localizedText.insert_or_assign(item["key"].get<std::string>(), StringAt(item, "value"));
                else
                    Log::Error("lang: {}: an item without a key is skipped", table.string());
            }
        }
    } else {
        Log::Error("lang: no table for the language '{}' at {}", language, table.string());
    }
    std::optional<nlohmann::json> names = ReadJson(assetsDir / "Lang" / "name" / (language + ".json"));
    // English steps in only when the names file can't be read as an object; a readable file with
    // an empty list stays empty.
    if (!names)
        names = ReadJson(assetsDir / "Lang" / "name" / "en.json");
    if (names) {
        const auto list = names->find("names");
        if (list != names->end() && list->is_array()) {
            for (const nlohmann::json& name : *list) {
                if (name.is_string())
                    langNames.names.push_back(name.get<std::string>());
            }
        }
    }
}

std::string Lang::translate(std::string_view key) const
{
    const auto found = localizedText.find(key);
    return found == localizedText.end() ? std::string(key) : found->second;
}
