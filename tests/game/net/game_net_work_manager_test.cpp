#include "game/net/game_net_work_manager.h"

#include "engine/core/log.h"
#include "game/net/game_server_records.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "tests/game/net/net_fixture.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using nlohmann::json;

/// A client on a server that answers each path with the body the test put there.
class GameServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Runs on the server's threads while the test thread may be in Reply, so the map is read
        // under the mutex. A path without an entry gives 404, which serves as the transport error.
        server.SetAnswer([this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            const auto found = replies.find(request.path);
            if (found == replies.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "application/json");
        });
        server.Start();
        // The base has a path of its own, so the paths given to Reply start with /redpacket.
        manager.SetUrl(server.Url("/redpacket"));
    }

    void Reply(const std::string& path, std::string body)
    {
        std::lock_guard lock(mutex);
        replies[path] = std::move(body);
    }
    /// Sends and waits until the reply (or failure) is back on the main thread, without
    /// letting the manager's step run.
    void SendAndDeliver(std::unique_ptr<CGData> request)
    {
        ASSERT_TRUE(client.DeliverAfter([&] { manager.SendMessage(std::move(request)); }));
    }

    // Before the server: its handler threads read them until the server has stopped.
    std::mutex mutex;
    std::map<std::string, std::string> replies;
    ReplyServer server;
    // Declared before manager, which is built on its http, loop and random and so has to be
    // destroyed first.
    ClientThread client;
    GameNetWorkManager manager {{client.http, client.loop, client.random},
        {[] { return std::string("com.songquiz.game"); }, [] { return std::string("udid"); }}};
};

/// A request of a type no reply record exists for.
struct CGData_Unknown_Thing final : CGData {
    [[nodiscard]] std::string TypeName() const override { return "CGData_Unknown_Thing"; }
    [[nodiscard]] nlohmann::ordered_json ToJson() const override { return nlohmann::ordered_json::object(); }
};

TEST(GameServerRecords, WriteTheirKeysInWireOrderWithTheirJsonTypes)
{
    CGData_Song_Get_User login;
    login.deviceidfa = "";
    login.appversion = "1.0.0";
    login.deviceudid = "u-1";
    login.gamePackage = login.realGamePackage = "com.songquiz.game";
    CGData_Song_Guess_List level;
    level.userID = 5'000'000'000;
    level.passID = 7;
    level.type = 2;
    level.passedLevels = 6;
    CGData_Song_Change_Type change;
    change.userID = 3;
    change.type = 1;
    CGData_Rank rank;
    rank.userID = 3;
    rank.rankType = 2;

    EXPECT_EQ(login.ToJson().dump(), R"({"device":"android","deviceidfa":"","appversion":"1.0.0","deviceudid":"u-1",)"
                                     R"("gamePackage":"com.songquiz.game","realGamePackage":"com.songquiz.game"})");
    EXPECT_EQ(level.ToJson().dump(), R"({"userID":5000000000,"passID":7,"type":2,"passedLevels":6})");
    EXPECT_EQ(change.ToJson().dump(), R"({"userID":3,"type":1})");
    EXPECT_EQ(rank.ToJson().dump(), R"({"userID":3,"rankType":2})");
    EXPECT_EQ(CGData_Turntable_Trigger_v2().ToJson().dump(), "{}");
}

TEST(GameServerRecords, NamesGiveTheReplyTypeAndThePath)
{
    // CG becomes GC for the reply. The path drops the GCData prefix, turns each underscore into a
    // slash and goes to lower case, so v2 ends up as a segment of its own.
    EXPECT_EQ(ReplyTypeName("CGData_Song_Guess_List"), "GCData_Song_Guess_List");
    EXPECT_EQ(ReplyPath("GCData_Song_Guess_List"), "/song/guess/list");
    EXPECT_EQ(ReplyPath("GCData_Rank"), "/rank");
    EXPECT_EQ(ReplyPath("GCData_Turntable_Trigger_v2"), "/turntable/trigger/v2");
}

TEST(GameServerRecords, ReadRepliesStrictlyAndKeepMissingFieldsAtZero)
{
    // The unknown key extra is ignored, and the second row, which has just a nickname, is accepted
    // with its numbers at 0.
    const auto rank = GCData_Rank::FromJson(json::parse(
        R"({"selfRank":4,"extra":"x","rankList":[{"nickname":"a","icon":"3","param":12.5,"rankType":1},{"nickname":"b"}]})"));
    ASSERT_TRUE(rank.Ok()) << rank.GetError().message;
    ASSERT_EQ(rank->rankList.size(), 2U);
    EXPECT_EQ(rank->rankList[0].param, 12.5);
    EXPECT_EQ(rank->rankList[1].rankType, 0);

    const auto wheel = GCData_Turntable_Trigger_v2::FromJson(json::parse(R"({"areaID":3,"sumCash":2})"));
    ASSERT_TRUE(wheel.Ok());
    EXPECT_EQ(wheel->sumCash, 2.0); // an integer is a fine double
    EXPECT_EQ(wheel->surplusTurntableNum, 0);

    EXPECT_FALSE(GCData_Song_Get_User::FromJson(json::parse(R"({"userID":4294967296})")).Ok()); // beyond 32 bits
    EXPECT_FALSE(GCData_Song_Get_User::FromJson(json::parse(R"({"userID":1.5})")).Ok());
    // One wrong value inside a row fails the whole reply, not just that row. Likewise 1 isn't
    // taken for true, and an array isn't taken for a record.
    EXPECT_FALSE(GCData_Rank::FromJson(json::parse(R"({"rankList":[{"param":"high"}]})")).Ok());
    EXPECT_FALSE(GCData_Song_Change_Type::FromJson(json::parse(R"({"result":1})")).Ok());
    EXPECT_FALSE(GCData_Song_Change_Type::FromJson(json::parse(R"([true])")).Ok());
}

TEST(GameServerRecords, NullCountsAsAbsentAndOtherWrongValuesFailEveryField)
{
    enum class Kind { Int, Double, Bool, Text, Texts, Rows };
    struct Field {
        std::string_view type;
        const char* pointer; // where the field sits in a reply that is good as it stands
        Kind kind;
    };
    // One valid reply per type, in the same sequence as order in goodReply, which uses a type's
    // position there as the index here. The two lists must be changed together: a type missing
    // from order would index past the end.
    const json good[] = {
        json::parse(R"({"userID":10001,"currentSongType":1})"),
        json::parse(R"({"passID":3,"index":1,"names":["a","b","c"],"url":"http://x/1.mp3","type":0})"),
        json::parse(R"({"result":true,"currentSongType":2})"),
        json::parse(R"({"selfRank":4,"rankList":[{"nickname":"a","icon":"3","param":12.5,"rankType":1}]})"),
        json::parse(R"({"areaID":3,"surplusTurntableNum":2,"sumCash":1.5})"),
    };
    const auto goodReply = [&](std::string_view type) -> json {
        const std::string_view order[] = {GCData_Song_Get_User::kTypeName, GCData_Song_Guess_List::kTypeName,
            GCData_Song_Change_Type::kTypeName, GCData_Rank::kTypeName, GCData_Turntable_Trigger_v2::kTypeName};
        return good[std::find(std::begin(order), std::end(order), type) - std::begin(order)];
    };
    const Field fields[] = {
        {GCData_Song_Get_User::kTypeName, "/userID", Kind::Int},
        {GCData_Song_Get_User::kTypeName, "/currentSongType", Kind::Int},
        {GCData_Song_Guess_List::kTypeName, "/passID", Kind::Int},
        {GCData_Song_Guess_List::kTypeName, "/index", Kind::Int},
        {GCData_Song_Guess_List::kTypeName, "/names", Kind::Texts},
        {GCData_Song_Guess_List::kTypeName, "/url", Kind::Text},
        {GCData_Song_Guess_List::kTypeName, "/type", Kind::Int},
        {GCData_Song_Change_Type::kTypeName, "/result", Kind::Bool},
        {GCData_Song_Change_Type::kTypeName, "/currentSongType", Kind::Int},
        {GCData_Rank::kTypeName, "/selfRank", Kind::Int},
        {GCData_Rank::kTypeName, "/rankList", Kind::Rows},
        {GCData_Rank::kTypeName, "/rankList/0/nickname", Kind::Text},
        {GCData_Rank::kTypeName, "/rankList/0/icon", Kind::Text},
        {GCData_Rank::kTypeName, "/rankList/0/param", Kind::Double},
        {GCData_Rank::kTypeName, "/rankList/0/rankType", Kind::Int},
        {GCData_Turntable_Trigger_v2::kTypeName, "/areaID", Kind::Int},
        {GCData_Turntable_Trigger_v2::kTypeName, "/surplusTurntableNum", Kind::Int},
        {GCData_Turntable_Trigger_v2::kTypeName, "/sumCash", Kind::Double},
    };
    // Digits in a string are still a string and aren't converted for a number field.
    const json text = "12";
    const json fraction = 2.5;
    const json huge = json::parse("9223372036854775808"); // one past the largest 64-bit integer
    for (const Field& field : fields) {
        SCOPED_TRACE(testing::Message() << field.type << field.pointer);
        const json::json_pointer pointer(field.pointer);
        // Starts from a fresh good reply each time and swaps a single value, so a refusal can be
        // put down to that field.
        const auto parsesWith = [&](const json& value) {
            json reply = goodReply(field.type);
            reply[pointer] = value;
            return ReplyRecords::Parse(field.type, reply).Ok();
        };
        json absent = goodReply(field.type);
        // Erasing works on the containing object, so the key is taken out of its parent: for
        // /rankList/0/icon that is row 0.
        absent[pointer.parent_pointer()].erase(pointer.back());
        // A sample reply that failed by itself would make the refusals below pass for the wrong
        // reason.
        ASSERT_TRUE(ReplyRecords::Parse(field.type, goodReply(field.type)).Ok());

        // Compared with the absent case rather than with success, since a reply may be refused for
        // lacking the field.
        EXPECT_EQ(parsesWith(nullptr), ReplyRecords::Parse(field.type, absent).Ok()) << "null reads as absent";
        EXPECT_EQ(parsesWith(text), field.kind == Kind::Text);
        EXPECT_EQ(parsesWith(fraction), field.kind == Kind::Double);
        // 2^63 doesn't fit a signed 64-bit integer, so integer fields refuse it, while a double
        // holds it exactly.
        EXPECT_EQ(parsesWith(huge), field.kind == Kind::Double);
    }
}

TEST(GameServerRecords, ALoginReplyWithANullIdLogsInAsTheServersPlayerZero)
{
    TestGame::Options options;
    options.runStart = false;
    TestGame game(std::move(options));
    Main& main = game.GetGame().GetMain();
    ReplyServer server;
    server.SetAnswer([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"userID":null,"currentSongType":2})", "application/json");
    });
    server.Start();
    ClientThread client;
    GameNetWorkManager manager {{client.http, client.loop, client.random}, {}};
    manager.SetUrl(server.Url());
    // Main is connected before the login request goes out, so that it is listening when the reply
    // is handled.
    main.ConnectGameServer(manager, [] { return std::make_unique<CGData_Song_Get_User>(); });
    LogCapture log;

    manager.SendMessage(std::make_unique<CGData_Song_Get_User>());
    // Ends on success or on the logged error, whichever comes first, so a refused reply fails the
    // check below without using up the 30 s.
    ASSERT_TRUE(client.RunUntil([&] { return main.isInit || log.Contains(LogLevel::Error, "Error Null"); },
        std::chrono::seconds(30)));
    EXPECT_TRUE(main.isInit);
    EXPECT_EQ(game.GetGame().Constants().PlayId, 0);
    EXPECT_EQ(main.currentSongType, 2);
}

TEST_F(GameServerTest, PostsToTheBaseUrlAndThePathOfItsTypeName)
{
    Reply("/redpacket/turntable/trigger/v2", R"({"areaID":2})");
    SendAndDeliver(std::make_unique<CGData_Turntable_Trigger_v2>());
    // No frame has run yet, so the reply is delivered but not handled, and its type is still
    // awaited.
    EXPECT_EQ(manager.Awaited(), std::vector<std::string> {"GCData_Turntable_Trigger_v2"});

    manager.SetUrl(server.Url("/base/"));
    // No reply is set up for this path, so the answer is 404; the server records the request all
    // the same.
    SendAndDeliver(std::make_unique<CGData_Rank>());

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].path, "/redpacket/turntable/trigger/v2");
    // The body is the JSON followed by four NUL bytes. The length 6 is given because the string
    // would otherwise end at the first NUL.
    EXPECT_EQ(requests[0].body, std::string("{}\0\0\0\0", 6));
    EXPECT_EQ(requests[1].path, "/base//rank"); // no separator is added or removed
}

TEST_F(GameServerTest, HandlersRunInTheOrderAddedUntilTheirTypeIsRemoved)
{
    Reply("/redpacket/rank", R"({"selfRank":9})");
    std::vector<std::string> calls;
    Subscription first = manager.AddHandler("GCData_Rank", [&](const json& reply) {
        calls.push_back("first " + std::to_string(reply["selfRank"].get<int>()));
    });
    // This handler gets a parsed record and the first one raw JSON, yet both stand in one list for
    // the type and run in the order they were added.
    Subscription second = AddRecordHandler<GCData_Rank>(manager, [&](const GCData_Rank& reply) {
        calls.push_back("second " + std::to_string(reply.selfRank));
    });

    SendAndDeliver(std::make_unique<CGData_Rank>());
    // Handlers run in this frame, not at delivery, and the handled type leaves the awaited list.
    client.Frame();
    EXPECT_EQ(calls, (std::vector<std::string> {"first 9", "second 9"}));
    EXPECT_TRUE(manager.Awaited().empty());

    // Takes out both handlers at once, although their subscriptions are still held.
    manager.RemoveHandler("GCData_Rank");
    SendAndDeliver(std::make_unique<CGData_Rank>());
    client.Frame();
    EXPECT_EQ(calls.size(), 2U);
    EXPECT_EQ(manager.Awaited(), std::vector<std::string> {"GCData_Rank"}); // no handler: stays awaited
}

TEST_F(GameServerTest, BadRepliesAreDroppedAndOnlyUnreadableOnesAreLogged)
{
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        bool handled;
        bool loggedError;
    };
    // The TIP: body is the one case that is neither handled nor logged. A level needs three names
    // and an index into them, so 0 to 2 are good while 3 and -1 are refused.
    const Case cases[] = {
        {"a good level", "/redpacket/song/guess/list",
            R"({"passID":3,"index":1,"names":["a","b","c"],"url":"http://x/1.mp3","type":0,"new":1})", true, false},
        {"a TIP: body", "/redpacket/song/guess/list", R"({"msg":"TIP: try later"})", false, false},
        {"malformed JSON", "/redpacket/song/guess/list", R"({"passID":3,)", false, true},
        {"a text where a number goes", "/redpacket/song/guess/list",
            R"({"passID":"3","index":0,"names":["a","b","c"],"type":0})", false, true},
        {"names that are not texts", "/redpacket/song/guess/list", R"({"index":0,"names":[1,2,3],"type":0})", false, true},
        {"index out of range", "/redpacket/song/guess/list", R"({"passID":3,"index":3,"names":["a","b","c"],"type":0})",
            false, true},
        {"a negative index", "/redpacket/song/guess/list", R"({"passID":3,"index":-1,"names":["a","b","c"],"type":0})",
            false, true},
        {"fewer titles than answers", "/redpacket/song/guess/list", R"({"passID":3,"index":0,"names":["a","b"],"type":0})",
            false, true},
        {"missing titles", "/redpacket/song/guess/list", R"({"passID":3,"index":0,"type":0})", false, true},
        {"a category that does not exist", "/redpacket/song/guess/list",
            R"({"passID":3,"index":0,"names":["a","b","c"],"type":4})", false, true},
        {"an unknown type name", "/redpacket/unknown/thing", R"({"a":1})", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply(c.path, c.body);
        int handled = 0;
        // The subscriptions and the log capture belong to one pass of the loop, so a case can't
        // count or log for another.
        Subscription level = manager.AddHandler("GCData_Song_Guess_List", [&](const json&) { ++handled; });
        // Registered although the type has no record, so that reply fails for want of a record and
        // not for want of a handler.
        Subscription unknown = manager.AddHandler("GCData_Unknown_Thing", [&](const json&) { ++handled; });
        LogCapture log;
        if (c.path == "/redpacket/unknown/thing")
            SendAndDeliver(std::make_unique<CGData_Unknown_Thing>());
        else
            SendAndDeliver(std::make_unique<CGData_Song_Guess_List>());
        client.Frame();
        EXPECT_EQ(handled, c.handled ? 1 : 0);
        EXPECT_EQ(log.Contains(LogLevel::Error, "Error Null"), c.loggedError);
    }
}

TEST_F(GameServerTest, AFailingHandlerStopsTheOnesAfterItAndTheNextReplyStillComes)
{
    Reply("/redpacket/rank", R"({"selfRank":1})");
    int later = 0;
    Subscription failing = manager.AddHandler("GCData_Rank", [](const json&) { throw std::runtime_error("broken"); });
    Subscription after = manager.AddHandler("GCData_Rank", [&](const json&) { ++later; });
    LogCapture log;

    // Both replies are waiting before the first frame. That frame takes the first one, the throw
    // skips the later handler, and the reply isn't tried again. Once the failing handler is gone,
    // the second reply brings later to 1.
    SendAndDeliver(std::make_unique<CGData_Rank>());
    SendAndDeliver(std::make_unique<CGData_Rank>());
    client.Frame();
    EXPECT_EQ(later, 0);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Error NullGCData_Rank"));

    failing.Reset();
    client.Frame();
    EXPECT_EQ(later, 1);
}

TEST_F(GameServerTest, RepliesArrivingTogetherAreHandledOnePerFrameOldestFirst)
{
    Reply("/redpacket/rank", R"({"selfRank":1})");
    Reply("/redpacket/song/change/type", R"({"result":true,"currentSongType":2})");
    Reply("/redpacket/turntable/trigger/v2", R"({"areaID":5})");
    std::vector<std::string> order;
    // Handlers are added as rank, type, wheel but the requests go out as type, rank, wheel, so the
    // order seen follows arrival and not registration.
    Subscription a = manager.AddHandler("GCData_Rank", [&](const json&) { order.push_back("rank"); });
    Subscription b = manager.AddHandler("GCData_Song_Change_Type", [&](const json&) { order.push_back("type"); });
    Subscription c = manager.AddHandler("GCData_Turntable_Trigger_v2", [&](const json&) { order.push_back("wheel"); });

    // Waiting for each delivery before the next send fixes the order in which the replies arrive.
    SendAndDeliver(std::make_unique<CGData_Song_Change_Type>());
    SendAndDeliver(std::make_unique<CGData_Rank>());
    SendAndDeliver(std::make_unique<CGData_Turntable_Trigger_v2>());
    client.Frame();
    EXPECT_EQ(order, std::vector<std::string> {"type"});
    client.Frame();
    EXPECT_EQ(order, (std::vector<std::string> {"type", "rank"}));
    client.Frame();
    EXPECT_EQ(order, (std::vector<std::string> {"type", "rank", "wheel"}));
}

TEST_F(GameServerTest, ATransportErrorEmptiesTheAwaitedListWhileOtherRepliesStillArrive)
{
    Reply("/redpacket/rank", R"({"selfRank":1})");
    int ranks = 0;
    Subscription handler = manager.AddHandler("GCData_Rank", [&](const json&) { ++ranks; });

    manager.SendMessage(std::make_unique<CGData_Rank>());
    manager.SendMessage(std::make_unique<CGData_Song_Change_Type>()); // nothing there: 404
    ASSERT_EQ(manager.Awaited().size(), 2U);
    // Both requests are under way together and may finish in either order; the checks below have
    // to hold for both.
    ASSERT_TRUE(client.RunUntil([&] { return client.http.Pending() == 0; }));
    client.Frame();

    // The 404 clears the whole list, not just its own entry. The rank reply still reaches its
    // handler, so being on the list isn't a condition for being handled.
    EXPECT_TRUE(manager.Awaited().empty());
    EXPECT_EQ(ranks, 1);
}

} // namespace
