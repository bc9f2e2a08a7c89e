/*
 * Makes and checks the identifiers this installation and its user are known by, wraps calls into
 * the phone side, and offers small time, GUID and text helpers. The installation id and the
 * fallback account work alike: read the store, return what is usable, otherwise make a value with
 * NewGuid, store it and return it, so later calls find the same one. Phone calls run through
 * Guarded, which turns an exception into a log line and an empty string; GetAccount relies on that
 * to fall back to its stored GUID.
 */
#include "game/util/game_utils.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/platform/platform_bridge.h"
#include "engine/storage/key_value_store.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <fstream>

namespace {

/// Runs one call into the phone side; a failure is logged with the call's name and gives "".
template <typename Call>
std::string Guarded(std::string_view what, Call&& call)
{
    try {
        return call();
    } catch (const std::exception& error) {
        Log::Error("{}: {}", what, error.what());
    } catch (...) {
        Log::Error("{}: the phone side failed", what);
    }
    // Reached only after a failure, so callers can't tell a failed call from one that returned an
    // empty text.
    return {};
}

// Passes the value through unchanged, so it can wrap a return expression; the log gets only
// whether it is empty.
std::string ReportPresence(std::string_view what, std::string value)
{
    Log::Info("{}: {}", what, value.empty() ? "absent" : "present");
    return value;
}

} // namespace

std::string GameUtils::GetUDID(KeyValueStore& store, const WallClock& clock, Random& random)
{
    std::string stored = store.GetString(CommonUtils_UDID);
    if (IsUDID(stored))
        return stored;
    // An empty text is the normal first run and gets no warning; the warning gives the key and the
    // size, not the stored text.
    if (!stored.empty()) {
        Log::Warning("installation id: the stored \"{}\" ({} bytes) is not an installation id; a new one is made",
            CommonUtils_UDID, stored.size());
    }
    // With a 13-digit time this is 36 + 1 + 13 = 50 characters, within the 38 to 56 that IsUDID
    // accepts.
    std::string made = fmt::format("{}-{}", NewGuid(random, GuidForm::Hyphenated), CurrentTimeMillis(clock));
    store.SetString(CommonUtils_UDID, made);
    return made;
}

bool GameUtils::IsUDID(std::string_view text)
{
    constexpr std::size_t kGuidLength = 36;
    constexpr std::size_t kMaxMillisDigits = 19; // the most a signed 64-bit count holds
    // The lower bound demands at least one digit after the hyphen, and being tested first it keeps
    // the index in range.
    if (text.size() < kGuidLength + 2 || text.size() > kGuidLength + 1 + kMaxMillisDigits || text[kGuidLength] != '-')
        return false;
    for (std::size_t at = 0; at < kGuidLength; ++at) {
        const bool hyphenPlace = at == 8 || at == 13 || at == 18 || at == 23;
        const auto c = static_cast<unsigned char>(text[at]);
        if (hyphenPlace ? c != '-' : !std::isxdigit(c))
            return false;
    }
    const std::string_view millis = text.substr(kGuidLength + 1);
    return std::all_of(millis.begin(), millis.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The Android ID is not copied to the store, so it takes precedence over a stored GUID whenever
// the phone gives one.
std::string GameUtils::GetAccount(KeyValueStore& store, PlatformBridge& bridge, Random& random)
{
    std::string androidId = DeviceUtils::getDeviceIdfa(bridge);
    if (!androidId.empty())
        return androidId;
    std::string stored = store.GetString(AccountKey);
    if (!stored.empty())
        return stored;
    std::string made = NewGuid(random, GuidForm::Digits);
    store.SetString(AccountKey, made);
    return made;
}

std::string GameUtils::GetUserLabel(const KeyValueStore& store) { return store.GetString(UserLabelKey); }

std::int64_t GameUtils::CurrentTimeMillis(const WallClock& clock)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(clock.UtcNow().time_since_epoch()).count();
}

std::string GameUtils::NewGuid(Random& random, GuidForm form)
{
    std::uint64_t high = random.Next();
    std::uint64_t low = random.Next();
    // The version (4, random) and variant (10xx) bits of RFC 4122.
    high = (high & ~std::uint64_t {0xF000}) | 0x4000;
    // Clears the top two bits and sets them to 10, so the digit here is 8, 9, a or b: f becomes b.
    low = (low & ~(std::uint64_t {0xC} << 60)) | (std::uint64_t {0x8} << 60);
    // Zero padding keeps 32 digits even for small numbers, which the fixed cuts below depend on.
    const std::string digits = fmt::format("{:016x}{:016x}", high, low);
    if (form == GuidForm::Digits)
        return digits;
    return fmt::format("{}-{}-{}-{}-{}", digits.substr(0, 8), digits.substr(8, 4), digits.substr(12, 4),
        digits.substr(16, 4), digits.substr(20));
}

namespace {

/// A JSON string literal of the text; bytes that are not UTF-8 become the replacement character
/// rather than an exception.
std::string JsonString(const std::string& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

// Written by hand because a default nlohmann::json object would sort the keys and merge
// duplicates; here both survive. No entries give "{}".
std::string GameUtils::DictionaryToJson(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : entries) {
        if (!first)
            text += ',';
        first = false;
        text += fmt::format("{}: {}", JsonString(key), JsonString(value));
    }
    return text + "}";
}

std::string GameUtils::Capitialize(std::string_view text)
{
    std::string result(text);
    if (!result.empty())
        result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    return result;
}

std::string GamePlugin::GetAndroidID(PlatformBridge& bridge)
{
    return ReportPresence("android id", Guarded("GetAndroidID", [&] { return bridge.GetAndroidID(); }));
}

std::string GamePlugin::GetIMEI(PlatformBridge& bridge)
{
    return ReportPresence("imei", Guarded("GetIMEI", [&] { return bridge.GetIMEI(); }));
}

std::string GamePlugin::GetOAID(PlatformBridge& bridge)
{
    return ReportPresence("oaid", Guarded("GetOAID", [&] { return bridge.GetOAID(); }));
}

void GamePlugin::showCommentPrompt(PlatformBridge& bridge)
{
    // Guarded returns a string, so a call without a result hands back an empty one.
    Guarded("showCommentPrompt", [&] {
        bridge.ShowCommentPrompt();
        return std::string();
    });
}

void GamePlugin::openWebView(PlatformBridge& bridge, std::string_view url, std::string_view title)
{
    Guarded("openWebView", [&] {
        bridge.OpenWebView(url, title);
        return std::string();
    });
}

std::string DeviceUtils::getDeviceIdfa(PlatformBridge& bridge)
{
    return Guarded("getDeviceIdfa", [&] { return bridge.GetAndroidID(); });
}

std::string DeviceUtils::getDeviceUDID()
{
    std::ifstream in("/etc/machine-id");
    std::string id;
    // An unreadable file leaves the id empty; getline also drops the line end.
    if (in)
        std::getline(in, id);
    return id;
}
