/*
 * Turns events into JSON documents and posts them through the event reporter. The public entry
 * points each check their own remote switch and then meet in track, which picks the ad fields,
 * stamps the cached user info with the current time, builds the document and posts it. User info
 * is read on first use and kept for later events. CheckInit is the one path that sends the full
 * user info; the others send the short one.
 */
#include "game/tracking/zelvo_data_tracker.h"

#include "engine/core/log.h"
#include "game/config/game_config_helper.h"
#include "game/tracking/http_report.h"
#include "game/util/game_utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace {

using Parameters = DataTracker::Parameters;

// Null means either not loaded yet or no config of this type; callers treat both as switched off.
// The shared pointer keeps the config alive while a caller uses it.
std::shared_ptr<const IGameConfig> LoadedConfig()
{
    if (!GameConfigHelper::IsRemoteConfigLoaded())
        return nullptr;
    return GameConfigHelper::GetRemoteConfig<IGameConfig>();
}

nlohmann::ordered_json ObjectOf(const Parameters& entries)
{
    // Starts as an object so that no entries give {} and not null. A repeated key keeps its first
    // position and takes the last value.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : entries)
        object[key] = value;
    return object;
}

void SetEntry(Parameters& entries, std::string_view key, std::string value)
{
    const auto found
        = std::find_if(entries.begin(), entries.end(), [key](const auto& entry) { return entry.first == key; });
    // Replacing in place keeps the entry's position and stops a reused map from growing with every
    // event.
    if (found != entries.end())
        found->second = std::move(value);
    else
        entries.emplace_back(std::string(key), std::move(value));
}

const std::string* Find(const Parameters& entries, std::string_view key)
{
    for (const auto& [name, value] : entries) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

} // namespace

// The order matters: AtadFields stops at the first name the impression lacks, so a missing default
// also cuts off the names after it and the extra ones.
const std::vector<std::string> ZelvoDataTracker::defaultAtadInfoParameters {
    "adsource_index", "adsource_price", "publisher_revenue", "adunit_format", "channel"};

ZelvoDataTracker::ZelvoDataTracker(Services services)
    : services(std::move(services))
{
}

void ZelvoDataTracker::trackEvent(
    std::string_view eventName, std::string_view, const Parameters* parameters, const Parameters* atadInfoParameters)
{
    const auto config = LoadedConfig();
    if (config && config->shouldOpenDataTracker())
        track(eventName, parameters, Info::Short, atadInfoParameters);
}

void ZelvoDataTracker::trackBase(std::string_view eventName, const Parameters* parameters)
{
    const auto config = LoadedConfig();
    // Base events have their own switch, separate from the one for ordinary events, and do not
    // wait for the init event.
    if (config && config->shouldOpenDataTrackerBase())
        track(eventName, parameters, Info::Short, nullptr);
}

void ZelvoDataTracker::CheckInit()
{
    if (initSent)
        return;
    const auto config = LoadedConfig();
    if (!config || !config->shouldOpenDataTracker())
        return;
    // Set before sending, so the init event is tried once per tracker, whatever becomes of the
    // post.
    initSent = true;
    track("ZelvoDataTracker_Init", nullptr, Info::Full, nullptr);
}

Parameters& ZelvoDataTracker::InfoMap(Info info)
{
    // An empty answer is cached too, so the reader is not asked again. The result is a reference
    // into the cache, and changes to it last.
    if (!users)
        users = services.readUserInfo ? services.readUserInfo() : UserInfo {};
    return info == Info::Full ? users->allUserInfo : users->userInfo;
}

void ZelvoDataTracker::track(
    std::string_view eventName, const Parameters* parameters, Info info, const Parameters* atadInfoParameters)
{
    Log::Info("####Zelvo DataTracker: eventId:{}", eventName);
    const auto config = LoadedConfig();
    const Parameters atadFields = AtadFields(atadInfoParameters, config && config->getShowAtadInfoParameters(),
        config ? config->getAtadInfoParameters() : std::vector<std::string> {});
    Parameters& userinfo = InfoMap(info);
    // Each map is cached, so the time must be refreshed before the document is built; otherwise
    // the previous event's time would go out again.
    SetEntry(userinfo, "currentTimeMillis", std::to_string(GameUtils::CurrentTimeMillis(services.clock)));
    const std::string text = Document(eventName, userinfo, parameters ? *parameters : Parameters {}, atadFields);
    services.eventReport.HttpPost(text);
    Log::Info("Zelvo DataTracker: eventId:{}, params:{}", eventName, text);
}

std::string ZelvoDataTracker::Document(
    std::string_view eventName, const Parameters& userInfo, const Parameters& parameters, const Parameters& atadFields)
{
    nlohmann::ordered_json document;
    document["eventName"] = std::string(eventName);
    document["userInfo"] = ObjectOf(userInfo);
    document["parameters"] = ObjectOf(parameters);
    document["atadInfoParameters"] = ObjectOf(atadFields);
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Parameters ZelvoDataTracker::AtadFields(
    const Parameters* atadInfoParameters, bool show, const std::vector<std::string>& extraNames)
{
    Parameters fields;
    if (!atadInfoParameters || !show)
        return fields;
    // The ad fields are not separate parameters: they sit inside one JSON text stored under this
    // key.
    const std::string* callbackInfo = Find(*atadInfoParameters, AtadInfoKey);
    if (!callbackInfo)
        return fields;
    try {
        const nlohmann::json info = nlohmann::json::parse(*callbackInfo);
        std::vector<std::string> names = defaultAtadInfoParameters;
        names.insert(names.end(), extraNames.begin(), extraNames.end());
        for (const std::string& name : names) {
            const auto member = info.find(name);
            // The impression's record lists its fields in a fixed order: one missing means
            // the rest are not there either.
            if (member == info.end())
                break;
            // A null member is skipped without ending the loop, unlike a missing one. An extra
            // name that repeats a copied field is skipped as well, so the first copy stays.
            if (member->is_null() || Find(fields, name))
                continue;
            // Strings are copied without JSON quotes, other values as their JSON text: "Banner"
            // becomes Banner and 1.5 becomes the text 1.5.
            fields.emplace_back(name, member->is_string() ? member->get<std::string>() : member->dump());
        }
    } catch (const std::exception& exception) {
        // Text that does not parse leaves the fields empty, and the event itself still goes out.
        Log::Info("Error:{}", exception.what());
    }
    return fields;
}
