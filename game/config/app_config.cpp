/*
 * Reads the app's JSON config into a record and answers lookups on it. Load leaves the event
 * mappings as flat lists; init turns them into the maps that the two event getters search, so
 * before init those getters find nothing. The channel lookup also goes through the key-value store
 * and writes to it.
 */
#include "game/config/app_config.h"

#include "engine/core/json_reading.h"
#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/util/json_fields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

bool FillPairs(const std::vector<std::string>& pairs, std::map<std::string, std::string, std::less<>>& map)
{
    // Checked before the map is touched, so an odd list adds nothing; an empty list succeeds.
    if (pairs.size() % 2 != 0)
        return false;
    // {"a", "x", "b", "y"} gives a→x and b→y; for a repeated name the later pair wins.
    for (std::size_t i = 0; i < pairs.size(); i += 2)
        map[pairs[i]] = pairs[i + 1];
    return true;
}

std::optional<std::string> Lookup(const std::map<std::string, std::string, std::less<>>& map, std::string_view key)
{
    // The map's transparent std::less<> lets find take the string_view without building a
    // std::string.
    const auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

} // namespace

AppConfig AppConfig::Load(const std::filesystem::path& file)
{
    Result<nlohmann::json> parsed = JsonReading::ParseFile(file);
    if (!parsed) {
        Log::Error("app config: {}; the defaults apply", parsed.GetError().message);
        return {};
    }
    if (!parsed->is_object()) {
        Log::Error("app config: {} is not a JSON object; the defaults apply", file.string());
        return {};
    }
    try {
        return ReadRecord<AppConfig>(*parsed, file.filename().string());
    } catch (const nlohmann::json::exception& error) {
        Log::Error("app config: {}: {}; the defaults apply", file.string(), JsonReading::Describe(error));
        return {};
    }
}

std::string AppConfig::LangFor(std::string_view systemLanguage)
{
    std::string lower(systemLanguage);
    // Taking unsigned char matters: std::tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The separator is part of the prefix, so "zh-Hant" matches but "zha" does not.
    const bool chinese = lower == "zh" || lower.starts_with("zh-") || lower.starts_with("zh_")
        || lower.starts_with("chinese");
    return chinese ? "cn" : "en";
}

void AppConfig::init(KeyValueStore& store)
{
    // The || stops at the first odd list, leaving the second map unfilled.
    if (!FillPairs(trackingIOEvent, trackingIOEventDict) || !FillPairs(thinkingdatEvent, thinkingdatEventDict)) {
        Log::Error("热云事件配置长度必须是偶数!");
        return;
    }
    Log::Info("channelID is {}", GetChannelID(store));
}

const LocalizedConfig& AppConfig::GetLocalizedConfig(std::string_view langName) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const LocalizedConfig none;
    for (const LocalizedConfig& block : localizedConfigs) {
        if (block.lang == langName)
            return block;
    }
    return localizedConfigs.empty() ? none : localizedConfigs.front();
}

std::string AppConfig::GetChannelID(KeyValueStore& store) const
{
    std::string channel = store.GetString(CHANNEL_ID_KEY, channelID);
    // Written back so that a later build with another channelID still reports this one.
    store.SetString(CHANNEL_ID_KEY, channel);
    return channel;
}

std::optional<std::string> AppConfig::GetTrackingIOEvent(std::string_view eventName) const
{
    return Lookup(trackingIOEventDict, eventName);
}

std::optional<std::string> AppConfig::GetThinkingdatEvent(std::string_view eventName) const
{
    return Lookup(thinkingdatEventDict, eventName);
}
