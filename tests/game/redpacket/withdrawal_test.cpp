/*
 * Runs withdrawals from the form to the order shown at the end, against a scripted cash server.
 * OpenCashTips leads to the form or to the tip about the limit, the submit button checks the
 * fields and sends the request, and the reply sets the balance and is followed by a request for
 * the record. That is why many tests settle twice. Two pieces of state are followed closely:
 * IsHaveSub, which keeps a second tap from sending while a request is out, and the request id,
 * which outlives a failure and a restart until the server answers.
 */
#include "tests/game/redpacket/cash_test_fixture.h"

#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "game/redpacket/withdrawal_screens.h"
#include "game/shell/tips_manager.h"

namespace {

using nlohmann::ordered_json;
using Popup = WithdrawalScreens::Popup;

// Both sumCash and cashLimit are in yuan, so 35 and 30 mean a balance of 3500 fen and a limit 500
// fen below it.
ordered_json LoginAt(int id, float sumCash, int cashLimit)
{
    return {{"id", id}, {"hasRedPacket", false}, {"sumCash", sumCash}, {"surplusTurntableNum", 0},
        {"cashLimit", cashLimit}};
}

// surplusCash is the balance after the request, in yuan. uuid names the order; the refusals in
// these tests leave it empty and give a reason in tip.
ordered_json Trigger(bool isCash, float surplusCash, std::string uuid, std::string tip = "")
{
    return {{"isCash", isCash}, {"surplusCash", surplusCash}, {"uuid", std::move(uuid)}, {"TIP", std::move(tip)}};
}

// createTime is a string of milliseconds since 1970, and an empty uuid says that no withdrawal is
// on record.
ordered_json Record(std::string uuid, int cashNum, std::string createTime)
{
    return {{"uuid", std::move(uuid)}, {"cashNum", cashNum}, {"createTime", std::move(createTime)}};
}

class WithdrawalTest : public RedPacketTest {
protected:
    WithdrawalScreens& Withdrawals() { return *Manager().Withdrawals(); }

    /// The toast on screen, or empty; waits out the one playing first when asked.
    std::string Toast()
    {
        TipsManager& tips = game.GetGame().Tips();
        // No toast reads as an empty string, which the form's cases use to say that nothing was
        // complained about.
        if (!tips.Playing())
            return {};
        return tips.RootNode()->FindInDescendants("Tips")->GetWidget<Text>()->GetText();
    }
    void ClearToast()
    {
        // Gives up after 40 steps of 0.25 seconds, 10 in all, so a toast that stayed up would not
        // hang the test.
        for (int i = 0; i < 40 && game.GetGame().Tips().Playing(); ++i)
            game.Advance(0.25);
    }
    void Fill(std::string_view name, std::string_view account, std::string_view phone)
    {
        Withdrawals().NameInput().SetText(name);
        Withdrawals().AccountInput().SetText(account);
        Withdrawals().PhoneInput().SetText(phone);
    }
    // Ok says that the button took the tap, not that a request went out: a form turned back for a
    // missing name gives Ok too.
    Result<void> Submit() { return Tap("RedEnvelopeCash/fillInfo/Panel/fillInfoSubmit"); }
};

TEST_F(WithdrawalTest, TheWithdrawButtonOpensTheFormFromTheLimitOnAndBeforeAnyLogin)
{
    struct Case {
        const char* what;
        std::optional<float> balance; // none: no login has answered
        bool form;
    };
    // The limit of 30 yuan is 3000 fen: 2999 is turned away and 3000 passes, so the limit itself
    // counts as reached.
    const Case cases[] = {
        {"no login yet", std::nullopt, true},
        {"under the limit", 29.99F, false},
        {"at the limit", 30, true},
        {"over the limit", 31.5F, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A server and a game for each case, so no login or balance is left over from the one
        // before.
        ScriptedCashServer server;
        server.Answer("cash/record/v2", Record("", 0, ""));
        TestGame run;
        RedEnvelopeManager& manager = run.GetGame().RedPackets();
        RedPacketConfig config;
        config.isOpenRedEnvelope = true;
        config.redPacketServerUrl = {server.Url()};
        // The login gets an answer only when the case has a balance; otherwise it ends without
        // success, as the assertion on IsLoginSuccess confirms.
        if (c.balance)
            server.Answer("login/v2", LoginAt(77, *c.balance, 30));
        manager.Init(config, nullptr);
        manager.Show();
        ASSERT_TRUE(run.AwaitWork([&run] { return run.GetGame().Http().Pending() == 0; }));
        run.Host().Frame(0);
        ASSERT_EQ(manager.IsLoginSuccess(), c.balance.has_value());
        manager.OpenCashTips();
        run.Advance(1);
        EXPECT_EQ(manager.Withdrawals()->IsUp(Popup::FillInfo), c.form);
        EXPECT_EQ(manager.Withdrawals()->IsUp(Popup::CashTips), !c.form);
    }
}

TEST_F(WithdrawalTest, TheFormNamesWhatIsMissingBeforeAnythingIsSent)
{
    struct Case {
        const char* what;
        bool abroad;
        const char* name;
        const char* account;
        const char* phone;
        const char* toast; // empty: the request goes out
    };
    // The phone is checked for its length of 11 and not for its characters: 10 and 12 are turned
    // back, eleven letters pass. Overseas an empty one is accepted.
    const Case cases[] = {
        {"no name", false, "", "pay-1", "13800000000", "Please enter your full name"},
        {"no account", false, "Wren", "", "13800000000", "请输入支付宝账号"},
        {"no phone", false, "Wren", "pay-1", "", "请输入手机号"},
        {"a phone of 10", false, "Wren", "pay-1", "1380000000", "请输入正确的手机号"},
        {"a phone of 12", false, "Wren", "pay-1", "138000000000", "请输入正确的手机号"},
        {"11 letters pass here", false, "Wren", "pay-1", "abcdefghijk", ""},
        {"overseas: no account", true, "Wren", "", "", "Please enter your PayPal account"},
        {"overseas: no phone needed", true, "Wren", "pay-1", "", ""},
    };
    // A message as the answer ends the request, so no withdrawal is left in flight when the next
    // case starts.
    cash.Answer("cash/trigger/v2", std::string("TIPS:稍后再试"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RedPacketConfig config = Config();
        config.isAbroad = c.abroad;
        Start(config, LoginAt(77, 35, 30));
        Manager().Show();
        Manager().OpenCashTips();
        game.Advance(1);
        ClearToast();
        Fill(c.name, c.account, c.phone);
        ASSERT_TRUE(Submit().Ok());
        // Read before Settle, since the reply brings a message of the server's own, which could
        // take the place of the form's.
        EXPECT_EQ(Toast(), c.toast);
        Settle();
        EXPECT_EQ(cash.Count("cash/trigger/v2"), c.toast[0] == '\0' ? 1 : 0);
        if (c.abroad && c.toast[0] == '\0') {
            // The empty phone field is filled with a fixed number of 11 digits rather than left
            // blank.
            EXPECT_EQ(Withdrawals().PhoneInput().GetText(), "12345678910");
        }
        EXPECT_FALSE(Manager().IsHaveSub());
        Withdrawals().Hide(Popup::FillInfo);
        game.Advance(1);
        // Request counts start at zero for the next case, while the message set above stays as the
        // answer.
        cash.Clear();
    }
}

TEST_F(WithdrawalTest, OneRequestAtATimeUntilItsOwnAnswerOrFailure)
{
    Start(Config(), LoginAt(77, 35, 30));
    Manager().Show();
    Manager().OpenCashTips();
    game.Advance(1);
    Fill("Wren", "pay-1", "13800000000");

    // A reply the handler cannot read leaves the request in flight: taps send nothing more,
    // and another request failing does not change that.
    cash.Answer("cash/trigger/v2", std::string(R"({"isCash":"yes"})"));
    ASSERT_TRUE(Submit().Ok());
    // Falls while the first request is out and is dropped, which the count of 1 below shows.
    ASSERT_TRUE(Submit().Ok());
    Settle();
    EXPECT_EQ(cash.Count("cash/trigger/v2"), 1);
    EXPECT_TRUE(Manager().IsHaveSub());
    cash.Silence("look/ad/v2");
    Pick();
    EXPECT_EQ(cash.Count("look/ad/v2"), 1);
    EXPECT_TRUE(Manager().IsHaveSub());

    // The withdrawal's own failure lets the player submit again, and so does its message.
    Manager().OnSubInfoHandle(); // ignored: still in flight
    // Silenced before the request leaves: a request sent first could reach the server while
    // the unreadable answer still stands.
    cash.Silence("cash/trigger/v2");
    // Goes to the manager directly, because a tap on the button sends nothing while a request is
    // out.
    Manager().RequestCashTrigger("pay-1", "13800000000", "Wren");
    Settle();
    EXPECT_FALSE(Manager().IsHaveSub());
    cash.Answer("cash/trigger/v2", std::string("TIPS:提现通道维护中"));
    ASSERT_TRUE(Submit().Ok());
    EXPECT_TRUE(Manager().IsHaveSub());
    Settle();
    EXPECT_FALSE(Manager().IsHaveSub());
    // One unreadable answer, one failure and one message make three; the dropped tap and the
    // ignored call add nothing.
    EXPECT_EQ(cash.Count("cash/trigger/v2"), 3);
}

TEST_F(WithdrawalTest, AnAcceptedWithdrawalShowsItsOrderAndBalanceEvenWhenNothingIsLeft)
{
    Start(Config(), LoginAt(77, 30, 30));
    Manager().Show();
    Manager().OpenCashTips();
    game.Advance(1);
    Fill("Wren", "pay-1", "13800000000");
    // The whole balance goes, leaving exactly 0. That must be taken as a real balance and replace
    // the 3000 fen held before.
    cash.Answer("cash/trigger/v2", Trigger(true, 0, "abcdefgh-0001"));
    cash.Answer("cash/record/v2", Record("abcdefgh-0001", 30, "0"));
    ASSERT_TRUE(Submit().Ok());
    Settle();
    Settle(); // the record asked for after the reply
    game.Advance(1);
    EXPECT_EQ(Manager().GetPlayerMoney(), 0);
    EXPECT_EQ(Screens().TextAt("getCash/cashNum"), "0元");
    EXPECT_TRUE(Withdrawals().IsUp(Popup::SubInfo));
    EXPECT_FALSE(Withdrawals().IsUp(Popup::FillInfo));
    // The order shown is the first eight characters of the uuid followed by the login's id:
    // abcdefgh and 77.
    EXPECT_EQ(Withdrawals().TextAt("idText"), "abcdefgh77");
    EXPECT_EQ(Withdrawals().TextAt("acountText"), "pay-1（已绑定）");
    EXPECT_EQ(Screens().TextAt("haveOpen/TitleRibbon/haveOpenTitle"), "恭喜获得");

    ASSERT_TRUE(Manager().LastCashRecord());
    EXPECT_EQ(Manager().LastCashRecord()->cashID, "abcdefgh77");
    // Time 0 comes out as eight in the morning, since the date is written eight hours ahead of
    // UTC.
    EXPECT_EQ(Manager().LastCashRecord()->cashDate, "1970-01-01 08:00:00");
    ASSERT_TRUE(Tap("RedEnvelopeCash/SubInfo/Panel/SubInfoOk").Ok());
    game.Advance(1);
    EXPECT_FALSE(Withdrawals().IsUp(Popup::SubInfo));
    EXPECT_TRUE(Active("getCash/cashRecordBtn"));
    ASSERT_TRUE(Tap("getCash/cashRecordBtn").Ok());
    game.Advance(1);
    EXPECT_TRUE(Withdrawals().IsUp(Popup::CashRecord));
    EXPECT_EQ(Withdrawals().TextAt("recordDate"), "Date: 1970-01-01 08:00:00");
    ASSERT_TRUE(Tap("RedEnvelopeCash/cashRecord/Panel/cashRecordClose").Ok());
    game.Advance(1);
    EXPECT_FALSE(Withdrawals().IsUp(Popup::CashRecord));
}

TEST_F(WithdrawalTest, ARecordIsTakenOnlyWhenItsIdAndTimeCanBeShown)
{
    Start(Config(), LoginAt(77, 35, 30));
    struct Case {
        const char* what;
        ordered_json reply;
        const char* id;
        const char* date;
    };
    // The order of the rows matters: the first sets the record, the next three must leave it, the
    // last replaces it. W00001 has six characters where eight are needed for the id. 1772452800123
    // is a day and 123 milliseconds after the first time, and the milliseconds are dropped.
    const Case cases[] = {
        {"a record", Record("W0000001200077", 30, "1772366400000"), "W000000177", "2026-03-01 20:00:00"},
        {"a short id keeps the old one", Record("W00001", 30, "1772366400000"), "W000000177", "2026-03-01 20:00:00"},
        {"a bad time keeps the old one", Record("Q0000002000077", 30, "yesterday"), "W000000177", "2026-03-01 20:00:00"},
        {"no withdrawal keeps the old one", Record("", 0, ""), "W000000177", "2026-03-01 20:00:00"},
        {"the next record", Record("Q0000002000077", 30, "1772452800123"), "Q000000277", "2026-03-02 20:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cash.Answer("cash/record/v2", c.reply);
        cash.Answer("cash/trigger/v2", Trigger(false, 35, "", "余额不足"));
        Manager().RequestCashTrigger("pay-1", "13800000000", "Wren"); // a refused one asks for the record too
        Settle();
        Settle();
        ASSERT_TRUE(Manager().LastCashRecord());
        EXPECT_EQ(Manager().LastCashRecord()->cashID, c.id);
        EXPECT_EQ(Manager().LastCashRecord()->cashDate, c.date);
        EXPECT_EQ(Manager().GetPlayerMoney(), 3500);
    }
}

} // namespace

namespace {

TEST_F(WithdrawalTest, TheBalanceViewAndWhatAWithdrawalLeavesAreWrittenOnTheCardInYuanUnderALabelledButton)
{
    Start(Config(), LoginAt(77, 35, 30));
    Manager().Show();
    Manager().GetCashHandler();
    game.Advance(1);
    const std::string view = "<color=#A05614><size=120>35</size><size=60>元</size></color>";
    EXPECT_EQ(Screens().TextAt("haveOpen/allRedNum"), view);
    // haveOpen serves two views: here the balance alone, without the chip that ShowHaveOpen brings
    // up below.
    EXPECT_FALSE(Active("haveOpen/BalanceChip"));
    const Node* caption = Screens().At("haveOpen")->FindInDescendants("haveOpenGetCashTitle");
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->ActiveSelf()) << "the withdrawal button says what it does";
    Manager().CloseRedEnvelope();
    game.Advance(1);

    // A withdrawal asked for from the credited popup leaves the card without its red chip, so
    // what is left is written as the balance view writes it, not in the chip's pale colour.
    Manager().ShowHaveOpen(500);
    game.Advance(1);
    EXPECT_TRUE(Active("haveOpen/BalanceChip"));
    Manager().OpenCashTips();
    game.Advance(1);
    Fill("Wren", "pay-1", "13800000000");
    cash.Answer("cash/trigger/v2", Trigger(true, 5, "abcdefgh-0002"));
    ASSERT_TRUE(Submit().Ok());
    Settle();
    Settle();
    // The 5 yuan of the reply are 500 fen in the manager and are written on the card as a plain 5.
    EXPECT_EQ(Manager().GetPlayerMoney(), 500);
    EXPECT_FALSE(Active("haveOpen/BalanceChip"));
    EXPECT_FALSE(Active("haveOpen/currRedNum"));
    EXPECT_EQ(Screens().TextAt("haveOpen/allRedNum"), "<color=#A05614><size=120>5</size><size=60>元</size></color>");
}

} // namespace

namespace {

TEST_F(WithdrawalTest, OverseasModeFromTheFirstRecordWritesTheWithdrawalPopupsInDollars)
{
    // No cash server named: the client never starts, but its popups are still the overseas set.
    RedPacketConfig config;
    config.isAbroad = true;
    // Init alone has to write the texts, as nothing else runs before they are read.
    Manager().Init(config, nullptr);
    for (const char* text : {"fillInfoCashTips", "cashNoEnoughTips", "recordInfoCashLimitTips"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Withdrawals().TextAt(text).find("元"), std::string::npos) << Withdrawals().TextAt(text);
        EXPECT_NE(Withdrawals().TextAt(text).find('$'), std::string::npos) << Withdrawals().TextAt(text);
    }
}

} // namespace

namespace {

TEST_F(WithdrawalTest, TheRecordShowsTheAmountWithdrawnToTheFen)
{
    Start(Config(), LoginAt(77, 35, 30));
    Manager().Show();
    struct Case {
        double cashNum;
        std::int64_t fen;
        const char* shown;
    };
    for (const Case& c :
        {Case {0.01, 1, "金额：0.01元"}, Case {29.99, 2999, "金额：29.99元"}, Case {30, 3000, "金额：30元"}}) {
        SCOPED_TRACE(c.shown);
        // Built by hand because Record takes an int, which would cut 29.99 down to 29.
        cash.Answer("cash/record/v2",
            ordered_json {{"uuid", "W000000C000077"}, {"cashNum", c.cashNum}, {"createTime", "1772366400000"}});
        cash.Answer("cash/trigger/v2", Trigger(false, 35, "", "余额不足"));
        Manager().RequestCashTrigger("pay-1", "13800000000", "Wren"); // a refused one asks for the record too
        Settle();
        Settle();
        ASSERT_TRUE(Manager().LastCashRecord());
        // A double cannot hold 29.99 exactly, so the conversion to fen has to arrive at 2999 and
        // not one less.
        EXPECT_EQ(Manager().LastCashRecord()->cashNum, c.fen);
        Manager().OpenCashRecord();
        game.Advance(1);
        EXPECT_EQ(Withdrawals().TextAt("recordCashNum"), c.shown);
        Manager().CloseCashRecord();
        game.Advance(1);
    }
}

} // namespace

namespace {

const std::string kSubmit = "TopBar/RedEnvelope/RedEnvelopeCash/fillInfo/Panel/fillInfoSubmit";

/// A game on the folder whose red-packet client is started against the server, logged in
/// and showing the withdrawal form, filled in. Each start of a game draws from a seed of its
/// own, as on a phone.
std::unique_ptr<TestGame> OpenWithdrawalForm(
    const std::filesystem::path& folder, const ScriptedCashServer& server, std::uint64_t seed)
{
    TestGame::Options options;
    // What one game stores in this folder is found by the next game opened on it.
    options.dataDir = folder;
    // With the same seed in two games, equal request ids could come from equal random draws.
    // Different seeds leave the folder as the source of an id that appears again.
    options.seed = seed;
    auto run = std::make_unique<TestGame>(std::move(options));
    RedEnvelopeManager& manager = run->GetGame().RedPackets();
    RedPacketConfig config;
    config.isOpenRedEnvelope = true;
    config.redPacketServerUrl = {server.Url()};
    manager.Init(config, nullptr);
    manager.Show();
    // EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function that returns a value; after a
    // failure the form is still filled in and the game returned.
    EXPECT_TRUE(run->AwaitWork([&] { return manager.IsLoginSuccess() && run->GetGame().Http().Pending() == 0; }));
    manager.OpenCashTips();
    run->Advance(1);
    manager.Withdrawals()->NameInput().SetText("Wren");
    manager.Withdrawals()->AccountInput().SetText("pay-1");
    manager.Withdrawals()->PhoneInput().SetText("13800000000");
    return run;
}

/// The request id of the last withdrawal the server was sent.
std::string SentRequestId(const ScriptedCashServer& server)
{
    // Parsing without exceptions gives a discarded value for a body that is not JSON. That, like a
    // missing requestId, ends in an empty string, which the test below checks for first.
    const nlohmann::json body = nlohmann::json::parse(server.LastBody("cash/trigger/v2"), nullptr, false);
    return body.is_object() && body.contains("requestId") ? body["requestId"].get<std::string>() : std::string();
}

bool Settled(TestGame& run)
{
    RedEnvelopeManager& manager = run.GetGame().RedPackets();
    return run.AwaitWork([&] {
        // A request may be finished while its message still waits to be handled, so both have to
        // be empty. A further request sent on handling that message may need a second call.
        return run.GetGame().Http().Pending() == 0 && !manager.Client().Transport().HasBufferedMessage();
    });
}

TEST(WithdrawalRetry, ATimedOutWithdrawalIsSentAgainUnderItsOwnIdAfterATapOrARestart)
{
    ScriptedCashServer cash;
    cash.Answer("login/v2", LoginAt(77, 90, 30));
    cash.Answer("cash/record/v2", Record("", 0, ""));
    TempDir folder;
    std::unique_ptr<TestGame> run = OpenWithdrawalForm(folder.Path(), cash, 1);

    // The server takes the withdrawal, but its reply comes after the game has given up.
    cash.Hold("cash/trigger/v2");
    cash.Answer("cash/trigger/v2", Trigger(true, 60, "W000000A000077"));
    ASSERT_TRUE(run->Tap(kSubmit).Ok());
    ASSERT_TRUE(run->AwaitWork([&] { return !run->GetGame().RedPackets().IsHaveSub(); })) << "the time-out";
    TipsManager& tips = run->GetGame().Tips();
    ASSERT_TRUE(tips.Playing());
    EXPECT_EQ(tips.RootNode()->FindInDescendants("Tips")->GetWidget<Text>()->GetText(), "网络连接失败!");
    const std::string first = SentRequestId(cash);
    ASSERT_FALSE(first.empty());
    cash.Release();

    // The player taps again: the same withdrawal, which the server answers as it did.
    ASSERT_TRUE(run->Tap(kSubmit).Ok());
    ASSERT_TRUE(Settled(*run));
    ASSERT_TRUE(Settled(*run)); // the record asked for after the reply
    run->Advance(1);
    EXPECT_EQ(cash.Count("cash/trigger/v2"), 2);
    // The same id lets the server match the repeat to the withdrawal it has already taken; a new
    // id would look like a second one.
    EXPECT_EQ(SentRequestId(cash), first);
    WithdrawalScreens& withdrawals = *run->GetGame().RedPackets().Withdrawals();
    EXPECT_TRUE(withdrawals.IsUp(Popup::SubInfo));
    EXPECT_EQ(withdrawals.TextAt("idText"), "W000000A77");

    // Answered, it is done: the next withdrawal is another, and a game closed while that one
    // is out sends it again once started anew.
    run->GetGame().RedPackets().CloseInfo();
    // Closes the old game before the new one opens the folder. Assignment alone would build the
    // new game while the old one was still alive on the same data.
    run.reset();
    run = OpenWithdrawalForm(folder.Path(), cash, 2);
    cash.Hold("cash/trigger/v2");
    ASSERT_TRUE(run->Tap(kSubmit).Ok());
    // Waits until the server has the request; closing sooner could end the game before anything
    // was sent.
    ASSERT_TRUE(run->AwaitWork([&] { return cash.Count("cash/trigger/v2") == 3; }));
    const std::string second = SentRequestId(cash);
    EXPECT_NE(second, first);
    run.reset();
    cash.Release();
    cash.Answer("cash/trigger/v2", Trigger(true, 30, "W000000B000077"));
    run = OpenWithdrawalForm(folder.Path(), cash, 3);
    ASSERT_TRUE(run->Tap(kSubmit).Ok());
    ASSERT_TRUE(Settled(*run));
    EXPECT_EQ(cash.Count("cash/trigger/v2"), 4);
    // This game runs on seed 3, not on the seed 2 that drew the id, so the id must have been read
    // back from the folder.
    EXPECT_EQ(SentRequestId(cash), second);
}

TEST_F(WithdrawalTest, AWithdrawalKeepsItsRequestIdUntilTheServerAnswersIt)
{
    Start(Config(), LoginAt(77, 90, 30));
    struct Case {
        const char* what;
        std::optional<std::string> answer; // none: the request fails (500)
    };
    // Getting an answer is what ends an id, whatever the answer says: a refusal, a message and
    // even an unreadable reply do so. The first row gets none and keeps its id.
    const Case cases[] = {
        {"a failure", std::nullopt},
        {"an accepted withdrawal", Trigger(true, 60, "W000000A000077").dump()},
        {"a refused one", Trigger(false, 60, "", "余额不足").dump()},
        {"a message to the player", std::string("TIPS:提现通道维护中")},
        {"a reply that cannot be read", std::string(R"({"isCash":"yes"})")},
    };
    const auto send = [this] {
        Manager().RequestCashTrigger("pay-1", "13800000000", "Wren");
        Settle();
        Settle(); // and the record asked for after a reply
        return nlohmann::json::parse(cash.LastBody("cash/trigger/v2"))["requestId"].get<std::string>();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer)
            cash.Answer("cash/trigger/v2", *c.answer);
        else
            cash.Silence("cash/trigger/v2");
        const std::string sent = send();
        ASSERT_FALSE(sent.empty());
        // This second request goes unanswered, so its id stays pending and the next row's first
        // request carries it again. The check is not disturbed, because it compares the two ids of
        // one row.
        cash.Silence("cash/trigger/v2");
        const std::string next = send();
        EXPECT_EQ(next == sent, !c.answer) << "only a request that got no answer is sent again as it was";
    }
}

} // namespace
