#pragma once

#include "engine/core/result.h"
#include "game/net/device_login.h"
#include "game/net/game_server_client.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class KeyValueStore;
class PlatformBridge;
class Random;
class Settings;
class WallClock;

// Request records of the game server. Each writes its keys in wire order (its Fields) with the
// JSON types the server reads, and names its path and reply through its type name.

/// The login: who this installation is. Carries no player id.
struct CGData_Song_Get_User final : CGData, DeviceLogin {
    /// The device's fields as the login sends them: the installation id (made on first use),
    /// the Android ID, the app's version and identifier from the settings.
    [[nodiscard]] static std::unique_ptr<CGData_Song_Get_User> FromDevice(
        KeyValueStore& store, const WallClock& clock, Random& random, PlatformBridge& bridge, const Settings& settings);

    [[nodiscard]] std::string TypeName() const override { return "CGData_Song_Get_User"; }
    [[nodiscard]] nlohmann::ordered_json ToJson() const override;
};

/// One level's data: its titles, the right one and its song.
struct CGData_Song_Guess_List final : CGData {
    [[nodiscard]] std::string TypeName() const override { return "CGData_Song_Guess_List"; }
    [[nodiscard]] nlohmann::ordered_json ToJson() const override;
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("userID", self.userID);
        visit("passID", self.passID);
        visit("type", self.type);
        visit("passedLevels", self.passedLevels);
    }

    std::int64_t userID = 0;
    int passID = 0;
    int type = 0;
    int passedLevels = 0; // the levels the player has passed: what the rank lists count
};

/// A new song category for the player.
struct CGData_Song_Change_Type final : CGData {
    [[nodiscard]] std::string TypeName() const override { return "CGData_Song_Change_Type"; }
    [[nodiscard]] nlohmann::ordered_json ToJson() const override;
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("userID", self.userID);
        visit("type", self.type);
    }

    std::int64_t userID = 0;
    int type = 0;
};

/// The rank list: 1 overall, 2 weekly.
struct CGData_Rank final : CGData {
    [[nodiscard]] std::string TypeName() const override { return "CGData_Rank"; }
    [[nodiscard]] nlohmann::ordered_json ToJson() const override;
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("userID", self.userID);
        visit("rankType", self.rankType);
    }

    std::int64_t userID = 0;
    int rankType = 1;
};

/// A spin of the lucky wheel; the server decides the slot.
struct CGData_Turntable_Trigger_v2 final : CGData {
    [[nodiscard]] std::string TypeName() const override { return "CGData_Turntable_Trigger_v2"; }
    [[nodiscard]] nlohmann::ordered_json ToJson() const override { return nlohmann::ordered_json::object(); }
};

// Reply records, read by their Fields as replies are (ReadReply): strict about JSON types (an
// integer field holding a text or a fraction fails), keys they do not know are ignored and a
// missing field stays at zero.

/// Base of every reply record, so the registry can hand any of them out.
struct GCData {
    virtual ~GCData() = default;
};

struct GCData_Song_Get_User final : GCData {
    static constexpr std::string_view kTypeName = "GCData_Song_Get_User";
    [[nodiscard]] static Result<GCData_Song_Get_User> FromJson(const nlohmann::json& body);
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("userID", self.userID);
        visit("currentSongType", self.currentSongType);
    }

    int userID = 0;
    int currentSongType = 0;
};

struct GCData_Song_Guess_List final : GCData {
    static constexpr std::string_view kTypeName = "GCData_Song_Guess_List";
    /// The level panel has three answer buttons; a level with fewer titles cannot be shown.
    static constexpr std::size_t kMinTitles = 3;
    /// Also fails a level the panel could not show: fewer than kMinTitles titles, an index
    /// outside them, or a category that does not exist.
    [[nodiscard]] static Result<GCData_Song_Guess_List> FromJson(const nlohmann::json& body);
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("passID", self.passID);
        visit("index", self.index);
        visit("names", self.names);
        visit("url", self.url);
        visit("type", self.type);
    }

    int passID = 0;
    int index = 0;
    std::vector<std::string> names;
    std::string url;
    int type = 0;
};

struct GCData_Song_Change_Type final : GCData {
    static constexpr std::string_view kTypeName = "GCData_Song_Change_Type";
    [[nodiscard]] static Result<GCData_Song_Change_Type> FromJson(const nlohmann::json& body);
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("result", self.result);
        visit("currentSongType", self.currentSongType);
    }

    bool result = false;
    int currentSongType = 0;
};

/// One row of the rank list; `icon` holds the decimal index of a head picture.
struct RankEntity {
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("nickname", self.nickname);
        visit("icon", self.icon);
        visit("param", self.param);
        visit("rankType", self.rankType);
    }
    std::string nickname;
    std::string icon;
    double param = 0;
    int rankType = 0;
};

struct GCData_Rank final : GCData {
    static constexpr std::string_view kTypeName = "GCData_Rank";
    [[nodiscard]] static Result<GCData_Rank> FromJson(const nlohmann::json& body);
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("selfRank", self.selfRank);
        visit("selfParam", self.selfParam);
        visit("rankList", self.rankList);
    }

    int selfRank = 0; // the player's place in the list, 0 when not listed
    double selfParam = 0; // the player's own ranking value in the list
    std::vector<RankEntity> rankList;
};

struct GCData_Turntable_Trigger_v2 final : GCData {
    static constexpr std::string_view kTypeName = "GCData_Turntable_Trigger_v2";
    [[nodiscard]] static Result<GCData_Turntable_Trigger_v2> FromJson(const nlohmann::json& body);
    using IsFieldRecord = void;
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("areaID", self.areaID);
        visit("surplusTurntableNum", self.surplusTurntableNum);
        visit("sumCash", self.sumCash);
    }

    int areaID = 0; // 1-based wheel slot
    int surplusTurntableNum = 0;
    double sumCash = 0;
};

/// The reply records by type name: what turns a reply body into its record.
class ReplyRecords {
public:
    /// The record of a parsed reply; an Error for an unknown name or a body that does not fit.
    [[nodiscard]] static Result<std::unique_ptr<GCData>> Parse(std::string_view typeName, const nlohmann::json& body);
};

/// The reply type name of a request type name ("CGData_Rank" gives "GCData_Rank").
[[nodiscard]] std::string ReplyTypeName(std::string_view requestTypeName);
/// The path of a reply type name: from the first underscore on, underscores as slashes, in
/// lower case ("GCData_Song_Guess_List" gives "/song/guess/list").
[[nodiscard]] std::string ReplyPath(std::string_view replyTypeName);

/// Registers a handler that receives the reply as its record. The client has checked the
/// reply against its record before handlers run, so the handler always gets a record.
template <typename Record, typename Function>
[[nodiscard]] Subscription AddRecordHandler(GameServerClient& client, Function handler)
{
    return client.AddHandler(Record::kTypeName, [handler = std::move(handler)](const nlohmann::json& reply) {
        Result<Record> record = Record::FromJson(reply);
        if (!record)
            throw std::runtime_error(record.GetError().message);
        handler(record.Value());
    });
}
