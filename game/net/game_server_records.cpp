/*
 * Carries game server records between their C++ form and JSON. A request writes itself through
 * JsonFieldWriter. A reply body goes the other way: ReplyRecords::Parse finds the type name in a
 * fixed registry, whose function calls that record's FromJson and hands the result back on the
 * heap as a GCData. ReplyTypeName and ReplyPath derive the reply name and the URL path from the
 * type name's spelling, so renaming a record changes what goes on the wire.
 */
#include "game/net/game_server_records.h"

#include "engine/core/json_reading.h"
#include "engine/core/settings.h"
#include "game/util/game_utils.h"
#include "game/util/json_fields.h"

#include <fmt/format.h>

#include <cctype>
#include <map>

using nlohmann::json;

namespace {

/// A reply record read by its fields.
template <typename Record>
Result<Record> Read(const json& body)
{
    Record record;
    if (Result<void> read = ReadReply(body, Record::kTypeName, record); !read)
        return read.GetError();
    return record;
}

// Gives every record's parser the same signature, so the registry can hold them as plain function
// pointers. It goes through the record's own FromJson rather than Read, so extra checks such as
// those of GCData_Song_Guess_List also apply here.
template <typename Record>
Result<std::unique_ptr<GCData>> ParseAs(const json& body)
{
    Result<Record> record = Record::FromJson(body);
    if (!record)
        return record.GetError();
    return std::unique_ptr<GCData>(std::make_unique<Record>(std::move(record.Value())));
}

using Parser = Result<std::unique_ptr<GCData>> (*)(const json&);

// Built on the first call and shared from then on. A reply record not listed here can still be
// read with its own FromJson, but Parse fails its name. std::less<> lets find take a string_view
// without building a string.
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
    // Copies the field set just above, so it must stay after it; both carry the same identifier.
    request->realGamePackage = request->gamePackage;
    return request;
}

nlohmann::ordered_json CGData_Song_Get_User::ToJson() const { return JsonFieldWriter::Write(*this); }
nlohmann::ordered_json CGData_Song_Guess_List::ToJson() const { return JsonFieldWriter::Write(*this); }
nlohmann::ordered_json CGData_Song_Change_Type::ToJson() const { return JsonFieldWriter::Write(*this); }
nlohmann::ordered_json CGData_Rank::ToJson() const { return JsonFieldWriter::Write(*this); }

Result<GCData_Song_Get_User> GCData_Song_Get_User::FromJson(const json& body) { return Read<GCData_Song_Get_User>(body); }

// Reads the fields first, then checks them against each other, since the field reader only knows
// JSON types. Each error names the level by its passID.
Result<GCData_Song_Guess_List> GCData_Song_Guess_List::FromJson(const json& body)
{
    Result<GCData_Song_Guess_List> parsed = Read<GCData_Song_Guess_List>(body);
    if (!parsed)
        return parsed;
    const GCData_Song_Guess_List& level = parsed.Value();
    // A reply without names leaves the list empty and so fails here with 0 titles.
    if (level.names.size() < kMinTitles)
        return Error {fmt::format("{}: level {} has {} titles, fewer than the {} answers", kTypeName, level.passID,
            level.names.size(), kMinTitles)};
    // With 4 titles, indexes 0 to 3 pass and 4 or -1 fail. A missing index reads as 0 and passes.
    if (level.index < 0 || static_cast<std::size_t>(level.index) >= level.names.size())
        return Error {fmt::format("{}: level {} has index {} outside its {} titles", kTypeName, level.passID,
            level.index, level.names.size())};
    if (level.type < 0 || level.type > 3)
        return Error {fmt::format("{}: level {} has category {}, not 0..3", kTypeName, level.passID, level.type)};
    return parsed;
}

Result<GCData_Song_Change_Type> GCData_Song_Change_Type::FromJson(const json& body) { return Read<GCData_Song_Change_Type>(body); }

Result<GCData_Rank> GCData_Rank::FromJson(const json& body) { return Read<GCData_Rank>(body); }

Result<GCData_Turntable_Trigger_v2> GCData_Turntable_Trigger_v2::FromJson(const json& body) { return Read<GCData_Turntable_Trigger_v2>(body); }


Result<std::unique_ptr<GCData>> ReplyRecords::Parse(std::string_view typeName, const json& body)
{
    const auto& registry = Registry();
    const auto found = registry.find(typeName);
    // An unknown name is an Error, not a null record.
    if (found == registry.end())
        return Error {fmt::format("{}: no reply record of this name", typeName)};
    try {
        return found->second(body);
    } catch (const nlohmann::json::exception& error) {
        // The field reader checks each value's kind first; this only guards against what it missed.
        return Error {fmt::format("{}: {}", typeName, JsonReading::Describe(error))};
    }
}

// Changes only the first "CGData"; a name without it comes back unchanged.
std::string ReplyTypeName(std::string_view requestTypeName)
{
    std::string name(requestTypeName);
    if (const std::size_t at = name.find("CGData"); at != std::string::npos)
        name.replace(at, 6, "GCData");
    return name;
}

// The first underscore becomes the leading slash: "GCData_Turntable_Trigger_v2" is cut to
// "_Turntable_Trigger_v2" and gives "/turntable/trigger/v2". A name with no underscore gives an
// empty path.
std::string ReplyPath(std::string_view replyTypeName)
{
    const std::size_t underscore = replyTypeName.find('_');
    if (underscore == std::string_view::npos)
        return {};
    std::string path(replyTypeName.substr(underscore));
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    for (char& c : path)
        c = c == '_' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path;
}
