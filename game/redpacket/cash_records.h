#pragma once

#include "engine/core/result.h"
#include "game/net/device_login.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// A cash amount of a record: a decimal number of yuan on the wire, whole fen here (rounded
/// to the nearest fen as a reply is read).
struct Yuan {
    static constexpr std::string_view kExpected = "a number";
    [[nodiscard]] static std::optional<Yuan> Read(const nlohmann::json& value);
    [[nodiscard]] nlohmann::ordered_json Write() const;

    std::int64_t fen = 0;
};

struct GCLogin;
struct GCLookAd;
struct GCCash;
struct GCCashTrigger;
struct GCCashRecord;

/// A request to the cash server. Its type name ("CGLogin") gives the reply's ("GCLogin"), the
/// record each request names as its `Reply`; `path` is where it is posted, below the server's
/// base URL, and is no part of the body.
struct CGBase {
    explicit CGBase(std::string path)
        : path(std::move(path))
    {
    }
    virtual ~CGBase() = default;

    [[nodiscard]] virtual std::string TypeName() const = 0;
    /// The record's fields in their wire order.
    [[nodiscard]] virtual nlohmann::ordered_json ToJson() const = 0;
    /// The reply's type name: the request's with every "CG" made "GC".
    [[nodiscard]] std::string GetReceiveType() const { return ReplyTypeName(TypeName()); }
    [[nodiscard]] static std::string ReplyTypeName(std::string_view requestType);

    std::string path;
};

/// A reply of the cash server, read from its JSON text: a missing key keeps the field's zero
/// value and an unknown key is ignored, but a key of the wrong JSON type fails the whole reply.
struct GCBase {
    virtual ~GCBase() = default;
    [[nodiscard]] virtual std::string TypeName() const = 0;
    virtual Result<void> Read(const nlohmann::json& body) = 0;
    [[nodiscard]] virtual nlohmann::ordered_json ToJson() const = 0;

    /// A reply of the named type read from the body; an Error for a type no reply has.
    [[nodiscard]] static Result<std::unique_ptr<GCBase>> Parse(std::string_view typeName, const nlohmann::json& body);
};

/// Fills in the reading and writing of a record from its Fields(visit) list.
template <typename Record, typename Base>
struct CashFields : Base {
    using IsFieldRecord = void;
    using Base::Base;
    [[nodiscard]] nlohmann::ordered_json ToJson() const override;
    Result<void> ReadFields(const nlohmann::json& body);
};

struct CGLogin final : CashFields<CGLogin, CGBase>, DeviceLogin {
    CGLogin()
        : CashFields("login/v2")
    {
    }
    using Reply = GCLogin;
    [[nodiscard]] std::string TypeName() const override { return "CGLogin"; }
    using IsFieldRecord = void;
    using DeviceLogin::Fields;
};

struct CGLookAd final : CashFields<CGLookAd, CGBase> {
    CGLookAd()
        : CashFields("look/ad/v2")
    {
    }
    using Reply = GCLookAd;
    [[nodiscard]] std::string TypeName() const override { return "CGLookAd"; }
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("currentPassedID", self.currentPassedID);
    }
    int currentPassedID = -1;
};

struct CGCash final : CashFields<CGCash, CGBase> {
    CGCash()
        : CashFields("cash/v2")
    {
    }
    using Reply = GCCash;
    [[nodiscard]] std::string TypeName() const override { return "CGCash"; }
    template <typename Self, typename Visit> static void Fields(Self&, Visit&) { }
};

struct CGCashTrigger final : CashFields<CGCashTrigger, CGBase> {
    /// What every withdrawal asks for, whatever the balance.
    static constexpr std::int64_t kCashNumFen = 3000;
    CGCashTrigger()
        : CashFields("cash/trigger/v2")
    {
    }
    using Reply = GCCashTrigger;
    [[nodiscard]] std::string TypeName() const override { return "CGCashTrigger"; }
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("cashNum", self.cashNum);
        visit("aliPayAccount", self.aliPayAccount);
        visit("phoneNumber", self.phoneNumber);
        visit("realName", self.realName);
        visit("requestId", self.requestId);
    }
    Yuan cashNum {kCashNumFen};
    std::string aliPayAccount;
    std::string phoneNumber;
    std::string realName;
    // One per withdrawal, kept until it is answered: the server answers a request sent again
    // as it did the first time.
    std::string requestId;
};

struct CGCashRecord final : CashFields<CGCashRecord, CGBase> {
    CGCashRecord()
        : CashFields("cash/record/v2")
    {
    }
    using Reply = GCCashRecord;
    [[nodiscard]] std::string TypeName() const override { return "CGCashRecord"; }
    template <typename Self, typename Visit> static void Fields(Self&, Visit&) { }
};

struct GCLogin final : CashFields<GCLogin, GCBase> {
    static constexpr std::string_view kTypeName = "GCLogin";
    [[nodiscard]] std::string TypeName() const override { return std::string(kTypeName); }
    Result<void> Read(const nlohmann::json& body) override { return ReadFields(body); }
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("id", self.id);
        visit("hasRedPacket", self.hasRedPacket);
        visit("sumCash", self.sumCash);
        visit("surplusTurntableNum", self.surplusTurntableNum);
        visit("cashLimit", self.cashLimit);
    }
    int id = 0;
    bool hasRedPacket = false;
    Yuan sumCash;
    int surplusTurntableNum = 0;
    int cashLimit = 0; // yuan; 0 keeps the threshold in force
};

struct GCLookAd final : CashFields<GCLookAd, GCBase> {
    static constexpr std::string_view kTypeName = "GCLookAd";
    [[nodiscard]] std::string TypeName() const override { return std::string(kTypeName); }
    Result<void> Read(const nlohmann::json& body) override { return ReadFields(body); }
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("hasRedPacket", self.hasRedPacket);
    }
    bool hasRedPacket = false;
};

struct GCCash final : CashFields<GCCash, GCBase> {
    static constexpr std::string_view kTypeName = "GCCash";
    [[nodiscard]] std::string TypeName() const override { return std::string(kTypeName); }
    Result<void> Read(const nlohmann::json& body) override { return ReadFields(body); }
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("redMoney", self.redMoney);
        visit("sumCash", self.sumCash);
        visit("hasRedPacket", self.hasRedPacket);
        visit("isIndulge", self.isIndulge);
    }
    Yuan redMoney;
    Yuan sumCash;
    bool hasRedPacket = false;
    bool isIndulge = false;
};

struct GCCashTrigger final : CashFields<GCCashTrigger, GCBase> {
    static constexpr std::string_view kTypeName = "GCCashTrigger";
    [[nodiscard]] std::string TypeName() const override { return std::string(kTypeName); }
    Result<void> Read(const nlohmann::json& body) override { return ReadFields(body); }
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("isCash", self.isCash);
        visit("surplusCash", self.surplusCash);
        visit("uuid", self.uuid);
        visit("TIP", self.TIP);
    }
    bool isCash = false;
    Yuan surplusCash;
    std::string uuid;
    std::string TIP;
};

struct GCCashRecord final : CashFields<GCCashRecord, GCBase> {
    static constexpr std::string_view kTypeName = "GCCashRecord";
    [[nodiscard]] std::string TypeName() const override { return std::string(kTypeName); }
    Result<void> Read(const nlohmann::json& body) override { return ReadFields(body); }
    template <typename Self, typename Visit> static void Fields(Self& self, Visit& visit)
    {
        visit("uuid", self.uuid);
        visit("cashNum", self.cashNum);
        visit("createTime", self.createTime);
    }
    std::string uuid;
    Yuan cashNum;
    std::string createTime; // decimal milliseconds since 1970 UTC
};

/// The latest withdrawal as the client keeps it.
struct CashRecord {
    std::string cashID;
    std::string cashDate;
    std::int64_t cashNum = 0; // fen
};
