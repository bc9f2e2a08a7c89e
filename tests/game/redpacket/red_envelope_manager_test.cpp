#include "tests/game/redpacket/cash_test_fixture.h"

#include "engine/storage/key_value_store.h"
#include "game/shell/tips_manager.h"

namespace {

using nlohmann::ordered_json;

TEST_F(RedPacketTest, TheWaitBetweenChecksFollowsTheClockModeAndThePlayersPhase)
{
    struct Case {
        const char* what;
        bool countFromCredit; // isADSuccessCountTime
        float balance;
        float firstInterval;
        bool offered; // what the server says to the first check
        double openAfter; // seconds after the check the red packet is opened (offered only)
        double pickAfter; // seconds after the check the next answer is picked
        bool asksAgain;
    };
    const Case cases[] = {
        {"no red packet: the fail interval", false, 1.0F, 15, false, 0, 29.9, false},
        {"no red packet: the fail interval is over", false, 1.0F, 15, false, 0, 30, true},
        {"a new player waits the first interval, not the fail one", false, 0.0F, 15, false, 0, 15, true},
        {"a new player within the first interval", false, 0.0F, 15, false, 0, 14.9, false},
        {"a first interval of 0 counts as 15", false, 0.2F, 0, false, 0, 14.9, false},
        {"a balance of exactly 0.5 is no new player's", false, 0.5F, 15, false, 0, 15, false},
        {"offered: the success interval from the check", false, 1.0F, 15, true, 20, 49.9, false},
        {"offered: the success interval is over", false, 1.0F, 15, true, 20, 50, true},
        {"counted from the credit: not yet", true, 1.0F, 15, true, 20, 69.9, false},
        {"counted from the credit: over", true, 1.0F, 15, true, 20, 70, true},
        {"counted from the credit, a new player: the first interval", true, 0.0F, 15, true, 20, 35, true},
        {"counted from the credit, a balance of exactly 0.5: the success interval", true, 0.5F, 15, true, 20, 35,
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedCashServer server;
        server.Answer("cash/record/v2", ordered_json {{"uuid", ""}, {"cashNum", 0}, {"createTime", ""}});
        TestGame run;
        CountingListener counting;
        RedEnvelopeManager& manager = run.GetGame().RedPackets();
        const auto settle = [&run, &manager] {
            ASSERT_TRUE(run.AwaitWork([&] {
                return run.GetGame().Http().Pending() == 0 && !manager.Client().Transport().HasBufferedMessage();
            }));
        };
        const auto at = [&run](WallClock::TimePoint from, double seconds) {
            run.Host().Wall().Set(from + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(seconds)));
        };
        RedPacketConfig config;
        config.isOpenRedEnvelope = true;
        config.redPacketServerUrl = {server.Url()};
        config.isADSuccessCountTime = c.countFromCredit;
        config.getRedPacketFailInterval = 30;
        config.getRedPacketSuccessInterval = 50;
        config.firstRedPacketInterval = c.firstInterval;
        server.Answer("login/v2", Login(1234, c.balance));
        server.Answer("look/ad/v2", LookAd(c.offered));
        server.Answer("cash/v2", Cash(0.3F, c.balance + 0.3F));
        manager.Init(config, &counting);
        settle();

        const WallClock::TimePoint asked = run.Host().Wall().UtcNow();
        ASSERT_TRUE(manager.CheckRedPacket({}, {}).Ok());
        settle();
        ASSERT_EQ(server.Count("look/ad/v2"), 1) << "the first pick asks at once";
        if (c.offered) {
            ASSERT_TRUE(manager.IsHaveRedCash());
            server.Answer("look/ad/v2", LookAd(false));
            at(asked, c.openAfter);
            manager.OpenRedPacket();
            settle();
            ASSERT_FALSE(manager.IsHaveRedCash());
        }
        at(asked, c.pickAfter);
        ASSERT_TRUE(manager.CheckRedPacket({}, {}).Ok());
        settle();
        EXPECT_EQ(server.Count("look/ad/v2"), c.asksAgain ? 2 : 1);
    }
}

TEST_F(RedPacketTest, AWaitingRedPacketReplaysItsArrivalOnlyAfterTheWaitInterval)
{
    RedPacketConfig config = Config();
    config.getRedPacketWaitInterval = 30;
    cash.Answer("look/ad/v2", LookAd(true));
    Start(config);
    const WallClock::TimePoint checked = Now();
    Pick();
    ASSERT_TRUE(Manager().IsHaveRedCash());
    EXPECT_TRUE(Active("getAD")) << "the red-packet button";
    EXPECT_TRUE(Active("haveOne")) << "the arrival";
    // Lets the arrival finish, because the checks below take an active "haveOne" as proof of a new
    // replay.
    game.Advance(2);
    ASSERT_FALSE(Active("haveOne")) << "the arrival is over";

    // The limit is strict: at exactly 30 s nothing replays, at 30.01 s it does.
    SetWall(checked, 30);
    Pick();
    EXPECT_FALSE(Active("haveOne")) << "exactly the interval after the check";
    SetWall(checked, 30.01);
    const WallClock::TimePoint replayed = Now();
    Pick();
    EXPECT_TRUE(Active("haveOne")) << "past it";
    game.Advance(2);
    // This is 60.01 s after the first check. Measured from there the interval would be long over,
    // so staying quiet shows that the replay started it afresh.
    SetWall(replayed, 30);
    Pick();
    EXPECT_FALSE(Active("haveOne")) << "measured from the replay";
    EXPECT_EQ(cash.Count("look/ad/v2"), 1) << "a waiting red packet is not asked for again";
}

TEST_F(RedPacketTest, RequestsBeforeTheLoginAnswersAreEachPrecededByALogin)
{
    // The server never answers: every pick asks again (the wait stays 0), each after a login.
    Manager().Init(Config(), &listener);
    Settle();
    ASSERT_EQ(cash.Paths(), std::vector<std::string> {"login/v2"});
    Pick();
    Pick();
    // (Requests travel side by side, so only their numbers are sure.)
    EXPECT_EQ(cash.Count("login/v2"), 3);
    EXPECT_EQ(cash.Count("look/ad/v2"), 2);

    cash.Clear();
    cash.Answer("login/v2", Login(1234, 1.0F));
    cash.Answer("look/ad/v2", LookAd(false));
    // With answers scripted, this pick still sends a login first, and that login brings the id
    // asserted next.
    Pick();
    ASSERT_EQ(Manager().PlayerIdInMemory(), 1234);
    cash.Clear();
    // Moves past the wait that the "no red packet" answer started; otherwise the next pick would
    // send nothing and the missing login would prove little.
    AdvanceWall(60);
    Pick();
    EXPECT_EQ(cash.Paths(), std::vector<std::string> {"look/ad/v2"});
    // The login says who this is: the installation id the game server knows too, in its header
    // and its body, and the package name.
    const std::string udid = game.GetEngine().Store().GetString("__CommonUtils_UDID___");
    EXPECT_FALSE(udid.empty());
    EXPECT_EQ(cash.LastUdid(), udid);
    // Parsing without exceptions turns a malformed body into a discarded value, which fails the
    // next assertion with the body printed.
    const nlohmann::json login = nlohmann::json::parse(cash.LastBody("login/v2"), nullptr, false);
    ASSERT_TRUE(login.is_object()) << cash.LastBody("login/v2");
    EXPECT_EQ(login["device"], "android");
    EXPECT_EQ(login["deviceudid"], udid);
    EXPECT_EQ(login["gamePackage"], cash.LastPackage());
    EXPECT_EQ(login["gamePackage"], "com.example.songquiz");
    EXPECT_EQ(login["realGamePackage"], "com.example.songquiz");
    EXPECT_EQ(login["appversion"], "2.3.4");
}

TEST_F(RedPacketTest, TheLoginStoresTheIdFirstAndABalanceOfZeroNeverOverwritesOne)
{
    KeyValueStore& store = game.GetEngine().Store();
    Start(Config(), Login(1234, 2.5F));
    EXPECT_EQ(store.GetString("PlayerId"), "1234");
    EXPECT_FLOAT_EQ(store.GetFloat("1234PlayerMoney"), 2.5F);
    EXPECT_EQ(Manager().GetPlayerId(), 1234);
    EXPECT_EQ(listener.lastLoginId, 1234);
    EXPECT_EQ(Manager().CashLimit(), 100) << "a cash limit of 0 keeps the one in force";
    Manager().SetPlayerMoney(0);
    EXPECT_EQ(Manager().GetPlayerMoney(), 250);
    EXPECT_EQ(Screens().TextAt("getCash/cashNum"), "2.5元");

    Manager().Init(Config(), &listener);
    Settle();
    EXPECT_EQ(cash.Count("login/v2"), 0) << "a second Init sends no login";
}

TEST_F(RedPacketTest, ALoginOfANewIdKeepsTheBalanceUnderThatId)
{
    KeyValueStore& store = game.GetEngine().Store();
    store.SetString("PlayerId", "1234");
    store.SetFloat("1234PlayerMoney", 9.0F);
    Start(Config(), Login(5678, 1.25F));
    EXPECT_EQ(store.GetString("PlayerId"), "5678");
    EXPECT_FLOAT_EQ(store.GetFloat("5678PlayerMoney"), 1.25F);
    EXPECT_FLOAT_EQ(store.GetFloat("1234PlayerMoney"), 9.0F) << "the old player's key is left alone";
    EXPECT_EQ(Manager().GetPlayerMoney(), 125);
}

TEST_F(RedPacketTest, ALoginWithoutAUsableIdChangesNothing)
{
    // Zero and negative ids are both refused. The reply also carries a balance and a waiting red
    // packet, and neither may be taken over. Both rounds use the same manager, so each Init must
    // send its login again after a refusal.
    for (const int id : {0, -5}) {
        SCOPED_TRACE(id);
        cash.Answer("login/v2", Login(id, 3.0F, true));
        Manager().Init(Config(), &listener);
        Settle();
        EXPECT_FALSE(Manager().IsLoginSuccess());
        EXPECT_FALSE(Manager().IsHaveRedCash());
        EXPECT_EQ(Manager().PlayerIdInMemory(), 0);
        EXPECT_FALSE(game.GetEngine().Store().HasKey("PlayerId"));
        EXPECT_EQ(listener.logins, 0);
    }
}

TEST_F(RedPacketTest, WithoutACashServerUrlTheClientDoesNotStart)
{
    RedPacketConfig config = Config();
    config.redPacketServerUrl.clear();
    Manager().Init(config, &listener);
    Settle();
    EXPECT_FALSE(Manager().IsInit());
    EXPECT_TRUE(cash.Paths().empty());
    // Returns false because no popup is shown, so the caller has to go on by itself.
    EXPECT_FALSE(Manager().CheckRedPacketNew([] {}));

    Manager().Init(Config(), &listener);
    Settle();
    EXPECT_TRUE(Manager().IsInit()) << "a later record with a server starts it";
    EXPECT_EQ(cash.Count("login/v2"), 1);
}

TEST(CashServerClient, ATipsReplyIsShownFromItsSixthCharacterAndNothingElse)
{
    struct Case {
        const char* body;
        // No value means the body is not a tips reply at all; an empty string is a tips reply with
        // no text to show.
        std::optional<std::string> toast;
    };
    // The prefix and one separator, five characters in all, are cut off. Counting bytes would go
    // wrong on the wide colon: "TIPS：" takes 4 + 3 = 7 bytes, so a cut after 5 would fall inside
    // it.
    const Case cases[] = {
        {"TIPS:今日红包已领完", "今日红包已领完"},
        {"TIPS：今日红包已领完", "今日红包已领完"}, // a wide colon is one character of three bytes
        {"TIPS", ""},
        {"TIPS:", ""},
        {R"({"hasRedPacket":true,"note":"TIPS"})", std::nullopt}, // only a prefix counts
        {"tips:x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(CashServerClient::TipsText(c.body), c.toast);
    }
}

TEST_F(RedPacketTest, ATipsReplyShowsAToastAndLeavesTheCheckWaiting)
{
    RedPacketConfig config = Config();
    // A non-zero value makes the check below telling: handled as "no red packet", the reply would
    // leave an interval of 30 instead of 0.
    config.getRedPacketFailInterval = 30;
    Start(config);
    cash.Answer("look/ad/v2", std::string("TIPS:今日红包已领完"));
    Pick();
    EXPECT_TRUE(game.GetGame().Tips().Playing());
    EXPECT_FALSE(Manager().IsHaveRedCash());
    EXPECT_EQ(Manager().CurrRedPacketInterval(), 0) << "no handler ran";
}

} // namespace

namespace {

TEST_F(RedPacketTest, RepliesAreHandledOnePerFrameAndTwoInFlightShareTheirHandler)
{
    Start(Config());
    cash.Answer("look/ad/v2", LookAd(false));
    int handled = 0;
    CashServerClient& client = Manager().Client();
    for (int i = 0; i < 2; ++i)
        client.SendMessage(CGLookAd {}, [&handled](const GCLookAd&) { ++handled; });
    // Both answers wait for the main thread, and both reach it in one frame. Other work of
    // the game (decodes, ad events) goes through the dispatcher too, so its length says nothing.
    ASSERT_TRUE(PollUntil([&] { return game.GetGame().Http().Arrived() == 2; }));
    game.Host().Frame(0);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(client.Transport().HasBufferedMessage());
    game.Host().Frame(0);
    EXPECT_EQ(handled, 2) << "the one handler, once per reply";
}

} // namespace

namespace {

TEST_F(RedPacketTest, AReplyOfTheWrongShapeOrAFailingHandlerIsDroppedAndTheNextOneIsHandled)
{
    RedPacketConfig config = Config();
    config.getRedPacketFailInterval = 30;
    Start(config);
    cash.Answer("look/ad/v2", std::string(R"({"hasRedPacket":"yes"})"));
    Pick();
    EXPECT_EQ(Manager().CurrRedPacketInterval(), 0) << "not handled: the wait stays as it was";

    CashServerClient& client = Manager().Client();
    int handled = 0;
    cash.Answer("look/ad/v2", LookAd(false));
    client.SendMessage(CGLookAd {}, [](const GCLookAd&) { throw std::runtime_error("broken handler"); });
    Settle();
    client.SendMessage(CGLookAd {}, [&handled](const GCLookAd&) { ++handled; });
    Settle();
    EXPECT_EQ(handled, 1);
}

} // namespace
