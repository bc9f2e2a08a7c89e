#include "game/net/game_server_records.h"

#include "engine/core/json_reading.h"
#include "engine/core/settings.h"
#include "game/util/game_utils.h"

#include <fmt/format.h>

#include <cctype>
#include <limits>
#include <map>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

/// Reads the fields of one reply object strictly: a present key of the wrong JSON type (or an
/// integer out of the field's range) is an error, a missing or null key leaves the field as
/// it is. The first error is kept; later reads do nothing.
class FieldReader {
public:
    FieldReader(const json& object, std::string_view record)
        : object(object)
        , record(record)
    {
        if (!object.is_object())
            Fail("", "an object");
    }

    void Int(const char* key, int& field)
    {
        std::int64_t wide = field;
        if (Int64(key, wide, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
            field = static_cast<int>(wide);
    }
    bool Int64(const char* key, std::int64_t& field, std::int64_t low = std::numeric_limits<std::int64_t>::min(),
        std::int64_t high = std::numeric_limits<std::int64_t>::max())
    {
        const json* value = Find(key);
        if (!value)
            return false;
        if (value->is_number_unsigned()) {
            const auto unsignedValue = value->get<std::uint64_t>();
            if (unsignedValue > static_cast<std::uint64_t>(high))
                return Fail(key, "an integer in range");
            field = static_cast<std::int64_t>(unsignedValue);
            return true;
        }
        if (!value->is_number_integer())
            return Fail(key, "an integer");
        const auto signedValue = value->get<std::int64_t>();
        if (signedValue < low || signedValue > high)
            return Fail(key, "an integer in range");
        field = signedValue;
        return true;
    }
    void Double(const char* key, double& field)
    {
        if (const json* value = Find(key)) {
            if (value->is_number())
                field = value->get<double>();
            else
                Fail(key, "a number");
        }
    }
    void Bool(const char* key, bool& field)
    {
        if (const json* value = Find(key)) {
            if (value->is_boolean())
                field = value->get<bool>();
            else
                Fail(key, "a boolean");
        }
    }
    void String(const char* key, std::string& field)
    {
        if (const json* value = Find(key)) {
            if (value->is_string())
                field = value->get<std::string>();
            else
                Fail(key, "a string");
        }
    }
    void Strings(const char* key, std::vector<std::string>& field)
    {
        const json* value = Find(key);
        if (!value)
            return;
        if (!value->is_array()) {
            Fail(key, "an array of strings");
            return;
        }
        std::vector<std::string> items;
        for (const json& item : *value) {
            if (!item.is_string()) {
                Fail(key, "an array of strings");
                return;
            }
            items.push_back(item.get<std::string>());
        }
        field = std::move(items);
    }
    /// Each element of an array of objects, read by `read` with a reader of its own.
    template <typename Read>
    void Objects(const char* key, Read&& read)
    {
        const json* value = Find(key);
        if (!value)
            return;
        if (!value->is_array()) {
            Fail(key, "an array");
            return;
        }
        for (const json& item : *value) {
            FieldReader inner(item, record);
            read(inner);
            if (inner.error) {
                error = inner.error;
                return;
            }
        }
    }
    bool Fail(std::string_view key, std::string_view expected)
    {
        if (!error)
            error = key.empty() ? fmt::format("{}: the reply is not {}", record, expected)
                                : fmt::format("{}: \"{}\" is not {}", record, key, expected);
        return false;
    }

    template <typename Record>
    Result<Record> Finish(Record value) const
    {
        if (error)
            return Error {*error};
        return value;
    }

private:
    const json* Find(const char* key) const
    {
        if (error || !object.is_object())
            return nullptr;
        const auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return nullptr;
        return &*found;
    }

    const json& object;
    std::string record;
    std::optional<std::string> error;
};

template <typename Record>
Result<std::unique_ptr<GCData>> ParseAs(const json& body)
{
    Result<Record> record = Record::FromJson(body);
    if (!record)
        return record.GetError();
    return std::unique_ptr<GCData>(std::make_unique<Record>(std::move(record.Value())));
}

using Parser = Result<std::unique_ptr<GCData>> (*)(const json&);

const std::map<std::string, Parser, std::less<>>& Registry()
{
    static const std::map<std::string, Parser, std::less<>> registry {
        {std::string(GCData_Song_Get_User::kTypeName), &ParseAs<GCData_Song_Get_User>},
        {std::string(GCData_Song_Guess_List::kTypeName), &ParseAs<GCData_Song_Guess_List>},
        {std::string(GCData_Song_Change_Type::kTypeName), &ParseAs<GCData_Song_Change_Type>},
        {std::string(GCData_Rank::kTypeName), &ParseAs<GCData_Rank>},
        {std::string(GCData_Turntable_Trigger_v2::kTypeName), &ParseAs<GCData_Turntable_Trigger_v2>},
    };
    return registry;
}

} // namespace

std::unique_ptr<CGData_Song_Get_User> CGData_Song_Get_User::FromDevice(
    KeyValueStore& store, const WallClock& clock, Random& random, PlatformBridge& bridge, const Settings& settings)
{
    auto request = std::make_unique<CGData_Song_Get_User>();
    request->deviceidfa = DeviceUtils::getDeviceIdfa(bridge);
    request->appversion = settings.Get("appVersion");
    request->deviceudid = GameUtils::GetUDID(store, clock, random);
    request->gamePackage = settings.Get("appIdentifier");
    request->realGamePackage = request->gamePackage;
    return request;
}

ordered_json CGData_Song_Get_User::ToJson() const
{
    ordered_json out = ordered_json::object();
    out["device"] = device;
    out["deviceidfa"] = deviceidfa;
    out["appversion"] = appversion;
    out["deviceudid"] = deviceudid;
    out["gamePackage"] = gamePackage;
    out["realGamePackage"] = realGamePackage;
    return out;
}

ordered_json CGData_Song_Guess_List::ToJson() const
{
    ordered_json out = ordered_json::object();
    out["userID"] = userID;
    out["passID"] = passID;
    out["type"] = type;
    out["passedLevels"] = passedLevels;
    return out;
}

ordered_json CGData_Song_Change_Type::ToJson() const
{
    ordered_json out = ordered_json::object();
    out["userID"] = userID;
    out["type"] = type;
    return out;
}

ordered_json CGData_Rank::ToJson() const
{
    ordered_json out = ordered_json::object();
    out["userID"] = userID;
    out["rankType"] = rankType;
    return out;
}

Result<GCData_Song_Get_User> GCData_Song_Get_User::FromJson(const json& body)
{
    GCData_Song_Get_User record;
    FieldReader read(body, kTypeName);
    read.Int("userID", record.userID);
    read.Int("currentSongType", record.currentSongType);
    return read.Finish(std::move(record));
}

Result<GCData_Song_Guess_List> GCData_Song_Guess_List::FromJson(const json& body)
{
    GCData_Song_Guess_List record;
    FieldReader read(body, kTypeName);
    read.Int("passID", record.passID);
    read.Int("index", record.index);
    read.Strings("names", record.names);
    read.String("url", record.url);
    read.Int("type", record.type);
    Result<GCData_Song_Guess_List> parsed = read.Finish(std::move(record));
    if (!parsed)
        return parsed;
    const GCData_Song_Guess_List& level = parsed.Value();
    if (level.names.size() < kMinTitles)
        return Error {fmt::format("{}: level {} has {} titles, fewer than the {} answers", kTypeName, level.passID,
            level.names.size(), kMinTitles)};
    if (level.index < 0 || static_cast<std::size_t>(level.index) >= level.names.size())
        return Error {fmt::format("{}: level {} has index {} outside its {} titles", kTypeName, level.passID,
            level.index, level.names.size())};
    if (level.type < 0 || level.type > 3)
        return Error {fmt::format("{}: level {} has category {}, not 0..3", kTypeName, level.passID, level.type)};
    return parsed;
}

Result<GCData_Song_Change_Type> GCData_Song_Change_Type::FromJson(const json& body)
{
    GCData_Song_Change_Type record;
    FieldReader read(body, kTypeName);
    read.Bool("result", record.result);
    read.Int("currentSongType", record.currentSongType);
    return read.Finish(std::move(record));
}

Result<GCData_Rank> GCData_Rank::FromJson(const json& body)
{
    GCData_Rank record;
    FieldReader read(body, kTypeName);
    read.Int("selfRank", record.selfRank);
    read.Double("selfParam", record.selfParam);
    read.Objects("rankList", [&record](FieldReader& row) {
        RankEntity entity;
        row.String("nickname", entity.nickname);
        row.String("icon", entity.icon);
        row.Double("param", entity.param);
        row.Int("rankType", entity.rankType);
        record.rankList.push_back(std::move(entity));
    });
    return read.Finish(std::move(record));
}

Result<GCData_Turntable_Trigger_v2> GCData_Turntable_Trigger_v2::FromJson(const json& body)
{
    GCData_Turntable_Trigger_v2 record;
    FieldReader read(body, kTypeName);
    read.Int("areaID", record.areaID);
    read.Int("surplusTurntableNum", record.surplusTurntableNum);
    read.Double("sumCash", record.sumCash);
    return read.Finish(std::move(record));
}


Result<std::unique_ptr<GCData>> ReplyRecords::Parse(std::string_view typeName, const json& body)
{
    const auto& registry = Registry();
    const auto found = registry.find(typeName);
    if (found == registry.end())
        return Error {fmt::format("{}: no reply record of this name", typeName)};
    try {
        return found->second(body);
    } catch (const nlohmann::json::exception& error) {
        // The field reader checks each value's kind first; this only guards against what it missed.
        return Error {fmt::format("{}: {}", typeName, JsonReading::Describe(error))};
    }
}

std::string ReplyTypeName(std::string_view requestTypeName)
{
    std::string name(requestTypeName);
    if (const std::size_t at = name.find("CGData"); at != std::string::npos)
        name.replace(at, 6, "GCData");
    return name;
}

std::string ReplyPath(std::string_view replyTypeName)
{
    const std::size_t underscore = replyTypeName.find('_');
    if (underscore == std::string_view::npos)
        return {};
    std::string path(replyTypeName.substr(underscore));
    for (char& c : path)
        c = c == '_' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path;
}
