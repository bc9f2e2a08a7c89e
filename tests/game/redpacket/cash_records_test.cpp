#include "game/redpacket/cash_records.h"
#include "game/redpacket/cash_server_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using nlohmann::json;

TEST(CashRecords, RequestsWriteTheirKeysInOrderWithTheirTypesAndPaths)
{
    struct Case {
        // A factory, not a finished request, because a vector filled from a braced list copies its
        // elements and a unique_ptr cannot be copied.
        std::function<std::unique_ptr<CGBase>()> make;
        const char* path;
        const char* reply;
        const char* body;
    };
    CGLogin login;
    login.deviceidfa = "idfa";
    login.appversion = "1.2";
    login.deviceudid = "u-1";
    login.gamePackage = "pack";
    login.realGamePackage = "real";
    const std::vector<Case> cases {
        {[login] { return std::make_unique<CGLogin>(login); }, "login/v2", "GCLogin",
            R"({"device":"android","deviceidfa":"idfa","appversion":"1.2","deviceudid":"u-1","gamePackage":"pack","realGamePackage":"real"})"},
        {[] { return std::make_unique<CGLookAd>(); }, "look/ad/v2", "GCLookAd", R"({"currentPassedID":-1})"},
        {[] { return std::make_unique<CGCash>(); }, "cash/v2", "GCCash", "{}"},
        {[] {
             // cashNum is not set here, so the 30.0 in the expected text is the record's own
             // default, as are "android" in the login and -1 in the ad request.
             auto trigger = std::make_unique<CGCashTrigger>();
             trigger->aliPayAccount = "pay";
             trigger->phoneNumber = "138";
             trigger->realName = "名字";
             trigger->requestId = "r1";
             return trigger;
         },
            "cash/trigger/v2", "GCCashTrigger",
            R"({"cashNum":30.0,"aliPayAccount":"pay","phoneNumber":"138","realName":"名字","requestId":"r1"})"},
        {[] { return std::make_unique<CGCashRecord>(); }, "cash/record/v2", "GCCashRecord", "{}"},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<CGBase> request = c.make();
        SCOPED_TRACE(request->TypeName());
        EXPECT_EQ(request->path, c.path);
        EXPECT_EQ(request->GetReceiveType(), c.reply);
        // Comparing text also pins the key order, which is not alphabetical, and number forms such
        // as 30.0 rather than 30.
        EXPECT_EQ(request->ToJson().dump(), c.body);
    }
    // The swap from CG to GC must also work behind a prefix, which stays unchanged.
    EXPECT_EQ(CGBase::ReplyTypeName("zelvo.CGCashTrigger"), "zelvo.GCCashTrigger") << "every CG";
}

// A handler is registered for its request's reply record and no other: the wrong one does not
// compile, and the record each request names is the one its reply's type name reads into.
template <typename Request, typename Handler>
concept Registers = requires(CashServerClient& client, const Request& request, Handler handler) {
    client.SendMessage(request, handler);
};
static_assert(Registers<CGLookAd, void (*)(const GCLookAd&)>);
static_assert(!Registers<CGLookAd, void (*)(const GCCash&)>);
static_assert(!Registers<CGCashTrigger, void (*)(const GCCashRecord&)>);

template <typename... Requests>
void ExpectEachReplyReadsIntoItsRecord()
{
    const auto expect = []<typename Request>(const Request& request) {
        SCOPED_TRACE(request.TypeName());
        EXPECT_EQ(request.GetReceiveType(), Request::Reply::kTypeName);
        Result<std::unique_ptr<GCBase>> reply = GCBase::Parse(Request::Reply::kTypeName, json::object());
        ASSERT_TRUE(reply.Ok()) << reply.GetError().message;
        EXPECT_NE(dynamic_cast<const typename Request::Reply*>(reply->get()), nullptr);
    };
    (expect(Requests {}), ...);
}

TEST(CashRecords, EachRequestNamesTheRecordItsReplyIsReadInto)
{
    ExpectEachReplyReadsIntoItsRecord<CGLogin, CGLookAd, CGCash, CGCashTrigger, CGCashRecord>();
}

TEST(CashRecords, RepliesKeepZerosForMissingKeysIgnoreUnknownOnesAndRefuseWrongTypes)
{
    Result<std::unique_ptr<GCBase>> login = GCBase::Parse("GCLogin",
        json::parse(R"({"id":1234,"hasRedPacket":true,"sumCash":0.35,"extra":[1],"surplusTurntableNum":3})"));
    ASSERT_TRUE(login.Ok()) << login.GetError().message;
    const auto& read = dynamic_cast<const GCLogin&>(**login);
    EXPECT_EQ(read.id, 1234);
    EXPECT_TRUE(read.hasRedPacket);
    EXPECT_EQ(read.sumCash.fen, 35);
    EXPECT_EQ(read.surplusTurntableNum, 3);
    EXPECT_EQ(read.cashLimit, 0) << "missing";

    Result<std::unique_ptr<GCBase>> cash = GCBase::Parse("GCCash", json::parse(R"({"redMoney":1,"sumCash":2.5})"));
    ASSERT_TRUE(cash.Ok());
    EXPECT_EQ(dynamic_cast<const GCCash&>(**cash).redMoney.fen, 100) << "a whole number is a number";

    // Yuan become the nearest whole fen: 0.29 is 28.999... as a double.
    struct Amount {
        const char* body;
        std::int64_t fen;
    };
    for (const Amount& amount : {Amount {R"({"surplusCash":0.29})", 29},
             Amount {R"({"surplusCash":0.015})", 2}, Amount {R"({"surplusCash":-0.01})", -1},
             Amount {R"({"surplusCash":1e300})", 100'000'000'000}}) {
        SCOPED_TRACE(amount.body);
        Result<std::unique_ptr<GCBase>> trigger = GCBase::Parse("GCCashTrigger", json::parse(amount.body));
        ASSERT_TRUE(trigger.Ok());
        EXPECT_EQ(dynamic_cast<const GCCashTrigger&>(**trigger).surplusCash.fen, amount.fen);
    }

    struct Bad {
        const char* type;
        const char* body;
    };
    for (const Bad& bad : {Bad {"GCLogin", R"({"id":"1234"})"}, Bad {"GCLogin", R"({"id":1.5})"},
             Bad {"GCLogin", R"({"id":99999999999})"}, Bad {"GCLookAd", R"({"hasRedPacket":1})"},
             Bad {"GCCash", R"([1,2])"}, Bad {"GCCashRecord", R"({"createTime":17})"}, Bad {"GCNothing", "{}"}}) {
        SCOPED_TRACE(std::string(bad.type) + " " + bad.body);
        EXPECT_FALSE(GCBase::Parse(bad.type, json::parse(bad.body)).Ok());
    }
}

} // namespace
