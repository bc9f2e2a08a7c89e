/*
 * Checks the way of a red packet from the level's end through its opening and credit to its
 * closing. OpenTest logs a client in with a packet waiting; LevelEnd offers it, OpenHandler asks
 * the listener or repeats an unanswered request, and OpenRedPacket sends the credit request to a
 * scripted server. The reply arrives later, so a test calls Settle before it reads what the reply
 * changes. Open and close counts in the store carry over between popups and decide when the
 * listener's events fire.
 */
#include "tests/game/redpacket/cash_test_fixture.h"

#include "engine/storage/key_value_store.h"
#include "game/shell/tips_manager.h"

namespace {

/// A client logged in with a red packet waiting, whose credits the server answers.
class OpenTest : public RedPacketTest {
protected:
    void SetUp() override
    {
        // Replies are in yuan while the manager holds fen: this one credits 0.3 and leaves a
        // balance of 1.3, read back as 130.
        cash.Answer("cash/v2", Cash(0.3F, 1.3F));
        RedPacketConfig config = Config();
        // Low enough for the second credited opening to fire the open event.
        config.redPacketOpenEventNum = 2;
        Start(config, Login(1234, 1.0F, true));
    }
    KeyValueStore& Store() { return game.GetEngine().Store(); }
    /// The level end shows the waiting red packet; true when it did.
    bool LevelEnd()
    {
        // The callback is what follows the level's end; counting its calls shows that it waits for
        // the popup and that it does not run twice.
        return Manager().CheckRedPacketNew([this] { ++continued; });
    }
    int continued = 0;
};

TEST_F(OpenTest, TheLevelEndWaitsForThePopupToCloseAndThenGoesOnOnce)
{
    ASSERT_TRUE(LevelEnd());
    EXPECT_TRUE(Active(RedEnvelopeScreens::kWaitOpen));
    EXPECT_TRUE(Manager().isShowingRedEnvelope());
    EXPECT_EQ(listener.waitOpens, 1);
    EXPECT_EQ(Screens().TextAt("waitOpen/waitOpenDesc"), "恭喜发财,大吉大利");
    Manager().OpenHandler();
    EXPECT_EQ(listener.opens, 1) << "the game decides how it opens";
    Manager().OpenRedPacket();
    Settle();
    game.Advance(RedEnvelopeScreens::kCountUpSeconds + 0.1); // popped in, the amount counted up
    EXPECT_TRUE(Active(RedEnvelopeScreens::kHaveOpen));
    EXPECT_FALSE(Active(RedEnvelopeScreens::kWaitOpen));
    EXPECT_EQ(Screens().TextAt("haveOpen/currRedNum"), "0.3元");
    EXPECT_EQ(continued, 0) << "the credited popup is still up";
    EXPECT_EQ(Manager().GetPlayerMoney(), 130);

    Manager().CloseRedEnvelope();
    game.Advance(0.3);
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(Manager().isShowingRedEnvelope());
    EXPECT_TRUE(Active(RedEnvelopeScreens::kGetCash)) << "back to the balance";
    EXPECT_EQ(Screens().TextAt("getCash/cashNum"), "1.3元");
    Manager().CloseRedEnvelope();
    EXPECT_EQ(continued, 1) << "once";
    EXPECT_FALSE(LevelEnd()) << "none waits any more";
}

TEST_F(OpenTest, TheAmountAndTheBalanceCountUpInFenRoundedToTheNearest)
{
    // 0.59F - 0.3F is a little under 0.29, and so is the amount shortly before its count ends.
    cash.Answer("cash/v2", Cash(0.3F, 0.59F));
    ASSERT_TRUE(LevelEnd());
    Manager().OpenRedPacket();
    Settle();
    // The balance starts from what it was before the credit: 0.59 - 0.3 gives 29 fen when rounded,
    // where cutting off would show 0.28.
    EXPECT_EQ(Screens().TextAt("haveOpen/allRedNum"), "<color=#FDD7AE><size=80>0.29</size></color>");
    game.Advance(RedEnvelopeScreens::kCountUpSeconds - 0.05);
    EXPECT_EQ(Screens().TextAt("haveOpen/currRedNum"), "0.3元");
}

TEST_F(OpenTest, TheCloseButtonComesAfterTwoSecondsOfRealTimeEvenWhileTheGameIsPaused)
{
    game.GetEngine().Clock().SetTimeScale(0);
    ASSERT_TRUE(LevelEnd());
    // The checks fall at 1.9 and 2.1 seconds, on both sides of the mark. A delay measured in
    // scaled time would stand still here, since the scale is 0.
    game.Advance(1.9);
    EXPECT_FALSE(Active(RedEnvelopeScreens::kWaitOpenClose));
    game.Advance(0.2);
    EXPECT_TRUE(Active(RedEnvelopeScreens::kWaitOpenClose));
    game.GetEngine().Clock().SetTimeScale(1);
}

TEST_F(OpenTest, AnUnansweredCreditIsAskedForAgainWithoutTheListener)
{
    cash.Silence("cash/v2");
    ASSERT_TRUE(LevelEnd());
    Manager().OpenHandler();
    ASSERT_EQ(listener.opens, 1);
    Manager().OpenRedPacket();
    Settle();
    EXPECT_TRUE(game.GetGame().Tips().Playing()) << "the failure is told";
    Store().SetInt("RedPacketCloseCount", 2);
    Manager().OpenHandler();
    Settle();
    EXPECT_EQ(listener.opens, 1) << "no second video";
    EXPECT_EQ(cash.Count("cash/v2"), 2);
    EXPECT_EQ(Store().GetInt("RedPacketCloseCount"), 0);

    cash.Answer("cash/v2", Cash(0.3F, 1.3F));
    Manager().OpenHandler();
    Settle();
    EXPECT_EQ(cash.Count("cash/v2"), 3);
    game.Advance(0.6);
    EXPECT_TRUE(Active(RedEnvelopeScreens::kHaveOpen)) << "credited";
    // Answered now: the next open goes through the listener again.
    Manager().OpenHandler();
    EXPECT_EQ(listener.opens, 2);
    EXPECT_EQ(cash.Count("cash/v2"), 3);
}

TEST_F(OpenTest, TheOpenEventFiresOnceAtItsCountAndARepeatedOpenCountsNothing)
{
    Manager().OpenRedPacket();
    Settle();
    EXPECT_EQ(Store().GetInt("RedPacketOpenCount"), 1);
    EXPECT_EQ(listener.openEvents, 0);
    // The server credited nothing this time (an open already credited).
    cash.Answer("cash/v2", Cash(0, 1.3F));
    // A credit of 0 leaves the count at 1; counting it would reach 2 here and fire the event one
    // opening too early.
    Manager().OpenRedPacket();
    Settle();
    EXPECT_EQ(Store().GetInt("RedPacketOpenCount"), 1);
    cash.Answer("cash/v2", Cash(0.2F, 1.5F));
    Manager().OpenRedPacket();
    Settle();
    EXPECT_EQ(listener.openEvents, 1);
    // -1 marks the event as fired, and later openings leave it alone.
    EXPECT_EQ(Store().GetInt("RedPacketOpenCount"), -1);
    Manager().OpenRedPacket();
    Settle();
    EXPECT_EQ(listener.openEvents, 1);
    EXPECT_EQ(Store().GetInt("RedPacketOpenCount"), -1);
    EXPECT_EQ(Manager().CreditsReceived(), 3);
}

TEST_F(OpenTest, CountsStoredAtTheEndsOfTheirRangeStayInIt)
{
    constexpr int kMax = 2147483647;
    cash.Answer("cash/v2", Cash(0.3F, 1.3F, true)); // another waits after each
    // One more increment at the largest int would overflow, which is undefined for a signed int.
    // The event's number, 2, is long passed, so nothing fires either.
    Store().SetInt("RedPacketOpenCount", kMax);
    Manager().OpenRedPacket();
    Settle();
    EXPECT_EQ(Store().GetInt("RedPacketOpenCount"), kMax) << "the count stops at the largest int";
    Store().SetInt("RedPacketOpenCount", -9);
    Manager().OpenRedPacket();
    Settle();
    EXPECT_EQ(Store().GetInt("RedPacketOpenCount"), -9) << "below -1 is taken as fired";
    EXPECT_EQ(listener.openEvents, 0);
    EXPECT_EQ(Manager().CreditsReceived(), 2);

    // A test for equality would miss this count. Being above the event's number is enough to raise
    // the event and put the count back to 0.
    Store().SetInt("RedPacketCloseCount", kMax);
    ASSERT_TRUE(LevelEnd());
    game.Advance(0.6);
    Manager().CloseRedEnvelope();
    game.Advance(0.3);
    EXPECT_EQ(listener.closeEvents, 1) << "a count past the event's raises it";
    EXPECT_EQ(Store().GetInt("RedPacketCloseCount"), 0);
}

TEST_F(OpenTest, ClosesInARowRaiseTheCloseEventAndAnOpeningStartsTheCountAgain)
{
    // Closing unopened leaves the packet waiting, so the next call can offer it again. A failed
    // ASSERT_TRUE returns from the lambda alone, and the test runs on.
    const auto closeOnce = [this] {
        ASSERT_TRUE(LevelEnd());
        game.Advance(0.6);
        Manager().CloseRedEnvelope();
        game.Advance(0.3);
    };
    closeOnce();
    closeOnce();
    EXPECT_EQ(Store().GetInt("RedPacketCloseCount"), 2);
    Manager().OpenRedPacket(); // the credit is asked for: the count starts again
    // Read before Settle: the reset comes with the request, not with its reply.
    EXPECT_EQ(Store().GetInt("RedPacketCloseCount"), 0);
    Settle();
    // The first reply left no packet waiting; this one does, which the three level ends below
    // need.
    cash.Answer("cash/v2", Cash(0.3F, 1.6F, true)); // another waits after this one
    Manager().OpenRedPacket();
    Settle();
    Manager().CloseRedEnvelope();
    game.Advance(0.3);
    for (int i = 0; i < 3; ++i)
        closeOnce();
    EXPECT_EQ(listener.closeEvents, 1);
    EXPECT_EQ(Store().GetInt("RedPacketCloseCount"), 0);
    // Two closes before the openings and three after. The credited popup closed in between was not
    // brought up by a level end, so it adds none.
    EXPECT_EQ(continued, 5) << "each level end went on once its popup closed";
}

TEST_F(RedPacketTest, TextsFollowTheBalanceTheLimitAndTheLanguage)
{
    Start(Config(), Login(1234, 0.2F));
    EXPECT_NE(Manager().WaitOpenDescription().find("新手专属红包"), std::string::npos) << "a new player's";
    Manager().SetPlayerMoney(50);
    EXPECT_EQ(Manager().WaitOpenDescription(), "恭喜发财,大吉大利");

    struct Case {
        std::int64_t balance;
        const char* tip;
    };
    Manager().SetCashLimit(100);
    // The limit of 100 yuan is 10000 fen: 9950 lacks 50, 10000 lacks nothing, and 3000 lacks 7000,
    // which shows that the tip also goes back once the limit was reached.
    for (const Case& c : {Case {9950, "再赚0.50元即可以提现"}, Case {10000, "当前可提现"}, Case {3000, "再赚70.00元即可以提现"}}) {
        SCOPED_TRACE(c.balance);
        Manager().SetPlayerMoney(c.balance);
        EXPECT_EQ(Manager().CashTipText(), c.tip);
        EXPECT_EQ(Screens().TextAt("haveOpen/haveOpenCashTips"), c.tip);
    }

    TestGame english([] {
        TestGame::Options options;
        options.settings.Set("systemLanguage", "en");
        return options;
    }());
    EXPECT_NE(english.GetGame().RedPackets().WaitOpenDescription().find("Congratulations!"), std::string::npos);
}

} // namespace
