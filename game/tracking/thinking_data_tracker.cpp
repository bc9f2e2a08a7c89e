/*
 * Forwards mapped game events to the event-analytics SDK. An event passes the remote switch, then
 * the name mapping, and then goes out with a properties text built from the ad callback JSON, if
 * there is one. That text joins the impression's fields with app details and the mediation app id
 * read from the key-value store. Exceptions raised while mapping, building or sending end in a
 * warning, and that event is given up.
 */
#include "game/tracking/thinking_data_tracker.h"

#include "engine/core/log.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/storage/key_value_store.h"
#include "game/config/app_config.h"
#include "game/config/game_config_helper.h"
#include "game/tracking/report_time.h"
#include "game/util/game_utils.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace {

constexpr std::string_view kAdManagerConfigKey = "ADManagerConfig";

/// The mediation app id of the cached ad config; empty when there is none.
std::string CachedMediationAppId(const KeyValueStore& store)
{
    // With exceptions off, text that does not parse gives a discarded value, which is not an
    // object and so leads to the empty result below.
    const nlohmann::json cached = nlohmann::json::parse(store.GetString(kAdManagerConfigKey), nullptr, false);
    if (!cached.is_object())
        return {};
    // The key spellings are tried in this order. One that holds something other than a string is
    // passed over, and the next is tried.
    for (const char* key : {"appId", "appID", "AppId"}) {
        if (const auto found = cached.find(key); found != cached.end() && found->is_string())
            return found->get<std::string>();
    }
    return {};
}

} // namespace

ThinkingDataTracker::ThinkingDataTracker(Services services)
    : services(std::move(services))
{
}

void ThinkingDataTracker::init(std::string_view)
{
    Log::Info("ThinkingData Init Start");
    const std::string distinctId
        = services.appConfig.thinkingdataAppcode + "@" + GamePlugin::GetAndroidID(services.bridge);
    services.sdk.Call(AnalyticsSdkKind::EventAnalytics, "init",
        {services.appConfig.thinkingdataKey, services.appConfig.thinkingdataUrl, distinctId});
    Log::Info("ThinkingData Init");
}

void ThinkingDataTracker::trackEvent(
    std::string_view eventName, std::string_view, const Parameters*, const Parameters* atadInfoParameters)
{
    if (GameConfigHelper::IsRemoteConfigLoaded()) {
        const auto config = GameConfigHelper::GetRemoteConfig<IGameConfig>();
        // Only a config that is present and says no stops the event; a null one lets it through.
        if (config && !config->shouldOpenThinkingDataTracker())
            return;
    }
    try {
        // An event with no mapping, or one mapped to an empty name, is left out without a log
        // line.
        const std::optional<std::string> mapped = services.appConfig.GetThinkingdatEvent(eventName);
        if (!mapped || mapped->empty())
            return;
        std::string properties;
        if (atadInfoParameters) {
            for (const auto& [key, value] : *atadInfoParameters) {
                // There is no early exit, so with a repeated key the last value wins. Without the
                // key the properties stay an empty string.
                if (key == AtadInfoKey)
                    properties = Properties(value);
            }
        }
        services.sdk.Call(AnalyticsSdkKind::EventAnalytics, "track", {*mapped, properties});
        Log::Info("ThinkingData track:{}", *mapped);
    } catch (const std::exception& exception) {
        Log::Warning("ThinkingData Error:{}", exception.what());
    }
}

std::string ThinkingDataTracker::Properties(std::string_view callbackInfo) const
{
    // Throws on malformed JSON; trackEvent catches it, so the event is not sent at all.
    const nlohmann::json info = nlohmann::json::parse(callbackInfo);
    // A missing key gives the default, but a present value of the wrong type, such as text or
    // null, throws.
    const auto number = [&info](const char* key) { return info.value(key, 0); };
    const auto text = [&info](const char* key) { return info.value(key, std::string()); };
    nlohmann::ordered_json shushu;
    shushu["network_firm_id"] = number("network_firm_id");
    shushu["adsource_index"] = number("adsource_index");
    shushu["adsource_price"] = info.value("adsource_price", 0.0);
    shushu["adsource_isheaderbidding"] = number("adsource_isheaderbidding");
    shushu["id"] = text("id");
    // Scaled to cents: a revenue of 0.0125 is sent as 1.25.
    shushu["publisher_revenue"] = info.value("publisher_revenue", 0.0) * 100;
    shushu["currency"] = text("currency");
    shushu["precision"] = text("precision");
    shushu["network_placement_id"] = text("network_placement_id");
    shushu["packagename"] = services.applicationId;
    shushu["appcode"] = services.appConfig.thinkingdataAppcode;
    shushu["topon_appid"] = CachedMediationAppId(services.store);
    shushu["first_active_time"] = ReportTimeText(services.clock);
    // The replace handler substitutes invalid UTF-8 instead of letting dump throw.
    return shushu.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
