/*
 * Drives the cash endpoints of the reference server over HTTP: login, asking for a red packet,
 * opening it, withdrawing and reading the withdrawal back. The fixture runs a server with that one
 * module and a clock the test moves, so intervals and days pass without waiting. Some tests also
 * go straight to the database, to credit a balance or to look at stored rows. Amounts travel as
 * yuan and are kept as fen, 100 to the yuan, and many tests end by checking that the ledger and
 * the balances agree. The tests outside the fixture call the amount function directly or start a
 * server with its standard modules from a config file.
 */
#include "server/cash_server_routes.h"

#include "server/cash_ledger.h"
#include "server/reference_server.h"
#include "server/server_database.h"
#include "server/personal_data_cipher.h"
#include "tests/support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

/// The reference server with the cash server only, on a free loopback port, its clock set by
/// the test: offers at most every 20 s, two a day.
class CashServerRoutesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ServerOptions options;
        // Port 0 lets the system pick a free port; Port() tells the clients which one it was.
        options.port = 0;
        options.database = folder / "server.db";
        Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(options);
        ASSERT_TRUE(made.Ok());
        server = std::move(made.Value());
        CashServerRoutes::Options routes;
        routes.offerInterval = 20s;
        routes.offersPerDay = 2;
        routes.seed = 7;
        // Stands in for the wheel: three spins for device-a and none for others, which is the
        // number the login test expects back.
        routes.wheelSpinsLeft
            = [](ServerDatabase::Transaction&, const std::string& udid) { return udid == "device-a" ? 3 : 0; };
        // The module calls this from the server's threads while the test moves the time, so the
        // value behind it is atomic.
        routes.now = [this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
        server->AddModule(std::make_unique<CashServerRoutes>(routes));
        ASSERT_TRUE(server->Start().Ok());
    }

    void Advance(std::chrono::milliseconds by) { nowMs += by.count(); }

    /// Posts a record as the game does (followed by four zero bytes) for an installation.
    json Post(const std::string& path, const json& body, const std::string& udid = "device-a")
    {
        // A client for each call, so that threads posting at once do not share a connection.
        httplib::Client client("127.0.0.1", server->Port());
        httplib::Headers headers {{"gamePackage", "com.example.quiz"}};
        // An empty id leaves the header out altogether, which is how a test sends a request
        // without an installation.
        if (!udid.empty())
            headers.emplace("deviceudid", udid);
        httplib::Result result = client.Post(("/cash/" + path).c_str(), headers, body.dump() + std::string(4, '\0'), "");
        // The function returns a value, so it cannot use a fatal assertion. Without a reply the
        // test goes on with null JSON, and lastStatus keeps the value of an earlier request.
        EXPECT_TRUE(result) << path;
        if (!result)
            return {};
        lastStatus = result->status;
        return json::parse(result->body, nullptr, false);
    }
    // Asking is not a plain read: it makes a new offer when the interval and the daily cap allow
    // one, and otherwise reports the one still waiting.
    json LookAd(const std::string& udid = "device-a") { return Post("look/ad/v2", {{"currentPassedID", -1}}, udid); }
    json Open(const std::string& udid = "device-a") { return Post("cash/v2", json::object(), udid); }

    // The fatal assertion leaves only this helper, not the test that calls it.
    void ExpectLedgerBalanced()
    {
        Result<CashLedger::Totals> totals = CashLedger::Audit(server->Database());
        ASSERT_TRUE(totals.Ok()) << totals.GetError().message;
        EXPECT_EQ(totals->ledgerFen, totals->balanceFen);
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // server goes before the clock value its module reads and before the folder holding its
    // database.
    TempDir folder;
    // 2026-03-01 12:00 UTC
    std::atomic<std::int64_t> nowMs {1'772'366'400'000};
    std::unique_ptr<ReferenceServer> server;
    std::atomic<int> lastStatus {0}; // Post sets it, and one test posts from several threads at once
};

TEST_F(CashServerRoutesTest, PlayersAreMadeOnDemandByTheirInstallationId)
{
    const json first = Post("login/v2", {{"device", "android"}, {"deviceudid", "device-a"}});
    EXPECT_EQ(lastStatus, 200);
    ASSERT_TRUE(first.is_object());
    EXPECT_GT(first["id"].get<std::int64_t>(), CashServerRoutes::kPlayerIdBase);
    // A login reports a waiting red packet but does not make one, so a new player sees none here
    // although the first ask would bring one.
    EXPECT_EQ(first["hasRedPacket"], false);
    EXPECT_EQ(first["sumCash"].get<double>(), 0.0);
    EXPECT_EQ(first["cashLimit"], 30);
    EXPECT_EQ(first["surplusTurntableNum"], 3);
    EXPECT_EQ(Post("login/v2", json::object())["id"], first["id"]) << "the same installation, the same player";
    EXPECT_NE(Post("login/v2", json::object(), "device-b")["id"], first["id"]);
    // Any request makes its player: an open before any login credits nothing and answers.
    EXPECT_EQ(Open("device-c")["redMoney"].get<double>(), 0.0);

    // Only the status matters here; the reply is parsed without exceptions, so its body may be
    // anything.
    Post("login/v2", json::object(), "");
    EXPECT_EQ(lastStatus, 400) << "no installation id";
    httplib::Client client("127.0.0.1", server->Port());
    // Sent by hand because Post always sends valid JSON. The first "cash" in the path is the
    // prefix of the module, the second belongs to the route.
    httplib::Result bad = client.Post("/cash/cash/v2", {{"deviceudid", "device-a"}}, "not json", "");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(CashServerRoutesTest, OffersFollowTheIntervalAndTheDailyCapAndOpenCreditsOnce)
{
    EXPECT_EQ(LookAd()["hasRedPacket"], true) << "a new player is offered one at once";
    // Asking again does not use up the cap: after these two asks and one open, a second offer
    // still fits in a day of two.
    EXPECT_EQ(LookAd()["hasRedPacket"], true) << "still pending";
    EXPECT_EQ(Post("login/v2", json::object())["hasRedPacket"], true) << "a login says it waits";

    const json opened = Open();
    const double first = opened["redMoney"].get<double>();
    // The balance is still zero, so the amount comes from the new player's range, 30 to 80 fen.
    EXPECT_GE(first, 0.30) << "the first red packet is a new player's";
    EXPECT_LE(first, 0.80);
    EXPECT_DOUBLE_EQ(opened["sumCash"].get<double>(), first);
    EXPECT_EQ(opened["hasRedPacket"], false);

    const json again = Open();
    EXPECT_EQ(again["redMoney"].get<double>(), 0.0) << "a duplicate open credits nothing";
    EXPECT_DOUBLE_EQ(again["sumCash"].get<double>(), first);

    // The clock has stood still since the offer, so this is one millisecond short of the 20 s
    // interval. The next step lands exactly on it, and an offer is due at that point, not after
    // it.
    Advance(19'999ms);
    EXPECT_EQ(LookAd()["hasRedPacket"], false) << "within the interval of the last offer";
    Advance(1ms);
    EXPECT_EQ(LookAd()["hasRedPacket"], true);
    const double second = Open()["redMoney"].get<double>();
    EXPECT_GT(second, 0.0);
    // A minute is well past the interval and still the same day, so only the daily cap can refuse
    // this ask.
    Advance(60s);
    EXPECT_EQ(LookAd()["hasRedPacket"], false) << "two a day";
    Advance(24h);
    EXPECT_EQ(LookAd()["hasRedPacket"], true) << "a new day";
    // The sum is exactly the two opens: neither the duplicate open nor the refused asks left a
    // trace in the balance.
    EXPECT_DOUBLE_EQ(Post("login/v2", json::object())["sumCash"].get<double>(), first + second);
    ExpectLedgerBalanced();
}

TEST_F(CashServerRoutesTest, AmountsComeFromTheSeed)
{
    for (const std::int64_t offer : {1, 2, 3}) {
        // The arguments are the seed, the account, the number of the offer and the balance in fen.
        // Calling twice with the same ones shows that the amount depends on no hidden state.
        EXPECT_EQ(CashServerRoutes::OfferAmount(7, 1, offer, 100), CashServerRoutes::OfferAmount(7, 1, offer, 100));
        const std::int64_t small = CashServerRoutes::OfferAmount(7, 1, offer, 100);
        EXPECT_GE(small, 1);
        EXPECT_LE(small, 30);
    }
    std::vector<std::int64_t> amounts;
    // Only the account changes, so a difference between amounts can come from nothing else.
    for (std::int64_t account = 1; account <= 8; ++account)
        amounts.push_back(CashServerRoutes::OfferAmount(7, account, 1, 0));
    // With not_equal_to, the search stops at the first neighbours that differ; reaching the end
    // would mean that all eight amounts are equal.
    EXPECT_NE(std::adjacent_find(amounts.begin(), amounts.end(), std::not_equal_to<>()), amounts.end())
        << "players do not all get the same amount";
}

TEST_F(CashServerRoutesTest, OpensAtOnceCreditThePendingRedPacketOnce)
{
    ASSERT_EQ(LookAd()["hasRedPacket"], true);
    constexpr int kOpens = 8;
    std::atomic<int> credits {0};
    std::vector<std::thread> opens;
    // Eight requests race for one pending offer. If the server checked the offer and credited it
    // in separate steps, two of them could both find it waiting. What the threads share on this
    // side, the counter and lastStatus, is atomic.
    for (int i = 0; i < kOpens; ++i)
        opens.emplace_back([&] {
            if (Open()["redMoney"].get<double>() > 0)
                ++credits;
        });
    // The counter is final only once every thread has been joined.
    for (std::thread& open : opens)
        open.join();
    EXPECT_EQ(credits.load(), 1);
    ExpectLedgerBalanced();
}

TEST_F(CashServerRoutesTest, AWithdrawalTakesTheAmountOnlyFromABalanceAtTheLimit)
{
    const json refused = Post("cash/trigger/v2",
        {{"cashNum", 30}, {"aliPayAccount", "a"}, {"phoneNumber", "1"}, {"realName", "n"}});
    // A refusal is an ordinary reply with isCash false and a text for the player in TIP, not an
    // HTTP error.
    EXPECT_EQ(refused["isCash"], false);
    EXPECT_FALSE(refused["TIP"].get<std::string>().empty());
    // With no withdrawal made yet, the record still answers, with an empty uuid.
    EXPECT_EQ(Post("cash/record/v2", json::object())["uuid"], "");

    // Enough red packets to reach the limit, a day apart.
    double balance = 0;
    // A day's step clears both the interval and the cap, so each round brings one offer. Once the
    // balance has reached 0.50 a red packet gives at most 0.30, so this takes more than ninety
    // rounds.
    while (balance < 30) {
        Advance(24h);
        ASSERT_EQ(LookAd()["hasRedPacket"], true);
        balance = Open()["sumCash"].get<double>();
    }
    const json accepted = Post("cash/trigger/v2",
        {{"cashNum", 30}, {"aliPayAccount", "pay-4471"}, {"phoneNumber", "13800000000"}, {"realName", "Wren"}});
    EXPECT_EQ(accepted["isCash"], true);
    EXPECT_NEAR(accepted["surplusCash"].get<double>(), balance - 30, 1e-9);
    const json record = Post("cash/record/v2", json::object());
    EXPECT_EQ(record["uuid"], accepted["uuid"]);
    EXPECT_EQ(record["cashNum"], 30);
    // The time is the module's clock in milliseconds, written as text. The test has not moved it
    // since the withdrawal, so the two must match exactly.
    EXPECT_EQ(record["createTime"], std::to_string(nowMs.load()));
    ExpectLedgerBalanced();
}

/// Credits an installation's account straight in the ledger, as red packets would.
void Credit(ReferenceServer& server, const std::string& udid, std::int64_t fen)
{
    // Finding the account and posting to it share one transaction. It also works for an
    // installation that has sent no request yet, as in the tests that credit before their first
    // post.
    Result<void> done = server.Database().Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<std::int64_t> account = CashLedger::AccountFor(transaction, udid);
        if (!account)
            return account.GetError();
        // The reference is built from the installation id alone, so the tests credit an
        // installation no more than once each.
        Result<bool> posted = CashLedger::Post(transaction, *account, fen, "red packet", "test-" + udid, 0);
        return posted ? Result<void> {} : Result<void> {posted.GetError()};
    });
    ASSERT_TRUE(done) << done.GetError().message;
}

TEST_F(CashServerRoutesTest, AWithdrawalNeedsEveryFieldAndAPhoneNumber)
{
    Credit(*server, "device-a", 3'500);
    struct Case {
        const char* what;
        json body;
        bool accepted;
    };
    // Each incomplete or wrong form below is a copy of this one with a single field removed or
    // replaced, so that field is the reason for the refusal.
    const json full {{"cashNum", 30}, {"aliPayAccount", "pay-4471"}, {"phoneNumber", "13800000000"}, {"realName", "Wren"}};
    const auto without = [&full](const char* key) {
        json body = full;
        body.erase(key);
        return body;
    };
    const auto with = [&full](const char* key, json value) {
        json body = full;
        body[key] = std::move(value);
        return body;
    };
    // The accepted form has to come last: it changes the balance, while the refused ones before it
    // must each leave 35 yuan. 36 is just over that balance.
    const Case cases[] = {
        {"no name", without("realName"), false},
        {"no account", without("aliPayAccount"), false},
        {"no phone", without("phoneNumber"), false},
        {"empty name", with("realName", ""), false},
        {"name not a text", with("realName", 7), false},
        {"phone of letters", with("phoneNumber", "abcdefghijk"), false},
        {"phone of 10 digits", with("phoneNumber", "1380000000"), false},
        {"phone not starting with 1", with("phoneNumber", "23800000000"), false},
        {"nothing asked", with("cashNum", 0), false},
        {"more than the balance", with("cashNum", 36), false},
        {"complete", full, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json reply = Post("cash/trigger/v2", c.body);
        EXPECT_EQ(reply["isCash"], c.accepted);
        // The text is empty exactly when the withdrawal is accepted, so the same flag serves as
        // the expected value.
        EXPECT_EQ(reply["TIP"].get<std::string>().empty(), c.accepted);
        // The credit is 35 yuan: a refusal leaves it whole, and taking 30 leaves 5.
        EXPECT_NEAR(reply["surplusCash"].get<double>(), c.accepted ? 5 : 35, 1e-9);
    }
    ExpectLedgerBalanced();
}

TEST_F(CashServerRoutesTest, TheSameWithdrawalRequestSentAgainTakesNothingMore)
{
    // 70 yuan covers two withdrawals of 30 with 10 left, so a repeat that took money would show in
    // the last balance.
    Credit(*server, "device-a", 7'000);
    const json body {{"cashNum", 30}, {"aliPayAccount", "pay-4471"}, {"phoneNumber", "13800000000"},
        {"realName", "Wren"}, {"requestId", "r-1"}};
    const json first = Post("cash/trigger/v2", body);
    ASSERT_EQ(first["isCash"], true);
    Advance(1s);
    // The whole reply is compared, so the repeat must give the same uuid and the same remaining
    // balance, even though the clock has moved on by a second.
    EXPECT_EQ(Post("cash/trigger/v2", body), first);
    // Another installation's request of the same id is its own.
    Credit(*server, "device-b", 3'000);
    EXPECT_EQ(Post("cash/trigger/v2", body, "device-b")["isCash"], true);

    // Only the request id differs from the first form. That alone makes it a new withdrawal with
    // its own uuid: 70 - 30 - 30 leaves 10.
    json second = body;
    second["requestId"] = "r-2";
    const json next = Post("cash/trigger/v2", second);
    EXPECT_EQ(next["isCash"], true);
    EXPECT_NEAR(next["surplusCash"].get<double>(), 10, 1e-9);
    EXPECT_NE(next["uuid"], first["uuid"]);
    ExpectLedgerBalanced();
}

TEST_F(CashServerRoutesTest, PayeesAreKeptSealedAndOrdersOnlySimulated)
{
    Credit(*server, "device-a", 3'000);
    const json accepted = Post("cash/trigger/v2", {{"cashNum", 30}, {"aliPayAccount", "pay-4471-zq"},
        {"phoneNumber", "13912345678"}, {"realName", "Wrenfield Q"}, {"requestId", "r-1"}});
    ASSERT_EQ(accepted["isCash"], true);
    Result<std::vector<ServerDatabase::Row>> rows = server->Database().Query(
        "SELECT payee_name, payee_phone, payee_account, status FROM cs_withdrawal_orders", {});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1U);
    const ServerDatabase::Row& row = rows->front();
    EXPECT_EQ(std::get<std::string>(row[3]), "simulated");
    // The three payee columns hold nothing but lowercase hex digits, so the name, the phone number
    // and the account cannot be read in the rows.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::get<std::string>(row[i]).find_first_not_of("0123456789abcdef"), std::string::npos);

    // Opened with the key beside the database, they read back as sent.
    std::filesystem::path keyFile = folder.Path() / "server.db";
    // += adds to the file name itself, giving server.db.cashkey; /= would look for the key in a
    // directory called server.db.
    keyFile += ".cashkey";
    Result<PersonalDataCipher> cipher = PersonalDataCipher::FromKeyFile(keyFile, false);
    ASSERT_TRUE(cipher) << cipher.GetError().message;
    EXPECT_EQ(*cipher->Open(std::get<std::string>(row[0])), "Wrenfield Q");
    EXPECT_EQ(*cipher->Open(std::get<std::string>(row[1])), "13912345678");
    EXPECT_EQ(*cipher->Open(std::get<std::string>(row[2])), "pay-4471-zq");
    // A changed byte does not open.
    std::string tampered = std::get<std::string>(row[0]);
    // Swapping the last digit for another hex digit keeps the text well formed, so it is the
    // changed content that is refused and not its format.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    EXPECT_FALSE(cipher->Open(tampered));
}

} // namespace

namespace {

TEST(StandardCashServer, TheServedConfigTurnsRedPacketsOnAtThisServersCashRoutes)
{
    ServerOptions options;
    options.port = 0;
    options.config = SourceDir() / "server" / "data" / "GameConfig.json";
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(AddStandardModules(**server).Ok());
    ASSERT_TRUE((*server)->Start().Ok());
    httplib::Client client("127.0.0.1", (*server)->Port());
    httplib::Result served = client.Get(options.configPath.c_str());
    ASSERT_TRUE(served);
    const json document = json::parse(served->body, nullptr, false);
    ASSERT_TRUE(document.is_object());
    ASSERT_FALSE(document["configs"].empty());
    for (const json& record : document["configs"]) {
        EXPECT_EQ(record["redPacketConfig"]["isOpenRedEnvelope"], true);
        // The port is picked by the system, so a fixed address in the shipped file could not
        // match: the served config has to carry this server's own origin.
        EXPECT_EQ(record["redPacketConfig"]["redPacketServerUrl"], json::array({(*server)->Origin() + "/cash"}));
    }
    // The prefix the config announces is then tried out with a login, sent in the game's form with
    // its four zero bytes.
    httplib::Result login = client.Post("/cash/login/v2", {{"deviceudid", "device-a"}}, std::string("{}") + std::string(4, '\0'), "");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
}

} // namespace

namespace {

// Pins the edge between the two ranges: a balance of 49 fen still draws 30 to 80, one of 50 draws
// 1 to 30. Eight offer numbers are tried at each balance, so the range follows the balance and not
// how many offers came before.
TEST(CashServerRoutesAmounts, OnlyABalanceUnderHalfAYuanDrawsANewPlayersRedPacket)
{
    struct Case {
        std::int64_t balanceFen;
        std::int64_t least;
        std::int64_t most;
    };
    for (const Case& c : {Case {0, 30, 80}, Case {49, 30, 80}, Case {50, 1, 30}, Case {51, 1, 30}}) {
        SCOPED_TRACE(testing::Message() << "a balance of " << c.balanceFen << " fen");
        for (std::int64_t offer = 1; offer <= 8; ++offer) {
            const std::int64_t amount = CashServerRoutes::OfferAmount(7, 1, offer, c.balanceFen);
            EXPECT_GE(amount, c.least);
            EXPECT_LE(amount, c.most);
        }
    }
}

TEST_F(CashServerRoutesTest, AWithdrawalTakesTheNearestFenToTheYuanAsked)
{
    // 32.05 yuan is 3204.9999... fen as a double.
    Credit(*server, "device-a", 3'205);
    const json accepted = Post("cash/trigger/v2",
        {{"cashNum", 32.05}, {"aliPayAccount", "pay-4471"}, {"phoneNumber", "13800000000"}, {"realName", "Wren"}});
    ASSERT_EQ(accepted["isCash"], true);
    // Cutting the fraction off would take 3204 fen and leave 0.01 yuan. With the nearest fen the
    // balance is exactly zero, so it can be compared without a tolerance.
    EXPECT_EQ(accepted["surplusCash"].get<double>(), 0.0);
    EXPECT_EQ(Post("login/v2", json::object())["sumCash"].get<double>(), 0.0);
    ExpectLedgerBalanced();
}

/// The withdrawal form as the game fills it, asking for `yuan`.
json Withdrawal(double yuan, std::string requestId = "")
{
    // An empty request id leaves the field out, so the form carries no mark that would make a
    // second one a repeat.
    json body {{"cashNum", yuan}, {"aliPayAccount", "pay-4471"}, {"phoneNumber", "13800000000"}, {"realName", "Wren"}};
    if (!requestId.empty())
        body["requestId"] = std::move(requestId);
    return body;
}

TEST_F(CashServerRoutesTest, EachOrderOfAPlayerHasItsOwnShownNumberInTheOrderOfTime)
{
    // The game shows an order as its first eight characters and the player's id.
    constexpr int kOrders = 12;
    // Twelve orders of one fen take 0.12 yuan from each, so both balances stay above 30 yuan to
    // the end.
    Credit(*server, "device-a", 3'500);
    Credit(*server, "device-b", 3'500);
    // A database that has kept a thousand orders under ids of the older form, "W", eight
    // decimal digits and the account.
    std::string older;
    Result<void> kept = server->Database().Immediate([&older](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<std::int64_t> account = CashLedger::AccountFor(transaction, "device-a");
        if (!account)
            return account.GetError();
        // For account 1 this gives W00001000000001, of which the game would show W0000100. Newer
        // orders must not read like that, and must still sort after it.
        older = fmt::format("W{:08}{:06}", 1000, *account);
        // The row is stored at time 0 and under number 1000, so it counts as older than the orders
        // that follow.
        auto stored = transaction.Query("INSERT INTO cs_withdrawals (id, account, uuid, fen, at_ms) VALUES (1000, ?1, ?2, 1, 0)",
            {*account, older});
        return stored ? Result<void> {} : Result<void> {stored.GetError()};
    });
    ASSERT_TRUE(kept) << kept.GetError().message;
    std::map<std::string, std::vector<std::string>> orders;
    std::vector<std::string> byTime {older};
    for (int order = 0; order < kOrders; ++order) {
        for (const std::string udid : {"device-a", "device-b"}) {
            // The two installations take turns, one second apart, so no two orders share a time
            // and the expected order is strict across both.
            Advance(1s);
            const json accepted = Post("cash/trigger/v2", Withdrawal(0.01), udid);
            ASSERT_EQ(accepted["isCash"], true) << udid << " " << order;
            const std::string uuid = accepted["uuid"].get<std::string>();
            ASSERT_GE(uuid.size(), 8U);
            orders[udid].push_back(uuid);
            byTime.push_back(uuid);
        }
    }
    // The shown part needs to differ only within one player, since the player's id is shown beside
    // it. A set drops repeats, so a smaller size means that two orders look the same.
    for (const auto& [udid, ids] : orders) {
        std::set<std::string> shown;
        for (const std::string& id : ids)
            shown.insert(id.substr(0, 8));
        EXPECT_EQ(shown.size(), ids.size()) << udid << ": two orders would read alike";
        EXPECT_EQ(shown.count(older.substr(0, 8)), 0U) << udid << ": an order reads like the older one";
    }
    std::vector<std::string> sorted = byTime;
    // This is a plain comparison of text, so ids of the older and the newer form must agree in it
    // too.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, byTime) << "the ids sort as the orders were made";
    // device-b comes second in each round, so the very last order is its own, and the record must
    // name that one.
    EXPECT_EQ(Post("cash/record/v2", json::object(), "device-b")["uuid"], byTime.back());
    ExpectLedgerBalanced();
}

TEST_F(CashServerRoutesTest, ARecordGivesTheAmountWithdrawnToTheFen)
{
    Credit(*server, "device-a", 9'000);
    // Together these take 61.35 of the 90 yuan, and before each one more than 30 yuan is left, so
    // none is refused for lack of money.
    for (const double yuan : {0.01, 0.35, 1.0, 29.99, 30.0}) {
        SCOPED_TRACE(yuan);
        Advance(1s);
        ASSERT_EQ(Post("cash/trigger/v2", Withdrawal(yuan))["isCash"], true);
        // The record gives the newest withdrawal, so each read checks the one just made. The fen
        // must turn back into the yuan that was asked.
        EXPECT_DOUBLE_EQ(Post("cash/record/v2", json::object())["cashNum"].get<double>(), yuan);
    }
    ExpectLedgerBalanced();
}

TEST_F(CashServerRoutesTest, ARequestIdTheServerCannotKeepIsRefusedNotDropped)
{
    Credit(*server, "device-a", 9'000);
    // Post keeps only the parsed body and the status; here the raw reply is wanted, so that a
    // failure can show its text.
    const auto post = [this](const json& body) {
        httplib::Client client("127.0.0.1", server->Port());
        return client.Post("/cash/cash/trigger/v2", {{"deviceudid", "device-a"}}, body.dump() + std::string(4, '\0'), "");
    };
    struct Case {
        const char* what;
        json requestId;
        int status;
    };
    // 128 characters is the longest id accepted. Taking the withdrawal while ignoring a longer one
    // would leave the server unable to tell a retry from a new request.
    const Case cases[] = {
        {"129 characters", std::string(129, 'r'), 400},
        {"a number", 12345, 400},
        {"an object", json {{"id", "r"}}, 400},
        {"128 characters", std::string(128, 'r'), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json body = Withdrawal(30);
        body["requestId"] = c.requestId;
        // Sent twice, as a game retrying after a lost reply: at most one withdrawal is taken.
        for (int attempt = 0; attempt < 2; ++attempt) {
            httplib::Result result = post(body);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, c.status) << result->body;
        }
    }
    Result<CashLedger::Totals> totals = CashLedger::Audit(server->Database());
    ASSERT_TRUE(totals.Ok());
    // The three refused ids take nothing, and the accepted one, sent twice, takes 3000 fen once:
    // 9000 - 3000 = 6000.
    EXPECT_EQ(totals->balanceFen, 6'000) << "one withdrawal of 30";
    ExpectLedgerBalanced();
}

} // namespace

namespace {

/// The shipped config document with these settings of the cash server, written to a file.
std::filesystem::path ConfigWithCashServer(const TempDir& folder, const std::string& name, const json& cashServer)
{
    std::ifstream shipped(SourceDir() / "server" / "data" / "GameConfig.json");
    json document = json::parse(shipped);
    // Replaces the whole section, so a setting the test does not give is absent from the file and
    // not left at its shipped value.
    document["cashServer"] = cashServer;
    const std::filesystem::path file = folder.Path() / name;
    std::ofstream(file) << document.dump(2);
    return file;
}

TEST(StandardCashServer, TheConfigSetsTheRedPacketIntervalAndDailyCapAndABadSettingStopsTheStart)
{
    TempDir folder;
    ServerOptions options;
    options.port = 0;
    // An interval of 0 lets the next offer follow at once, so only the cap of two can stop the
    // asking.
    options.config = ConfigWithCashServer(folder, "quick.json", {{"redPacketInterval", 0}, {"redPacketsPerDay", 2}});
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(AddStandardModules(**server).Ok());
    ASSERT_TRUE((*server)->Start().Ok());
    httplib::Client client("127.0.0.1", (*server)->Port());
    const auto post = [&client](const std::string& path) {
        httplib::Result result = client.Post(("/cash/" + path).c_str(), {{"deviceudid", "device-q"}}, "{}" + std::string(4, '\0'), "");
        EXPECT_TRUE(result && result->status == 200) << path;
        return result ? json::parse(result->body, nullptr, false) : json {};
    };
    // Asked at once after each open, two a day.
    std::vector<bool> offered;
    // Each ask is followed by an open, so no offer is left waiting to answer the next ask. The
    // third open finds nothing pending and must still reply with 200.
    for (int ask = 0; ask < 3; ++ask) {
        offered.push_back(post("look/ad/v2")["hasRedPacket"].get<bool>());
        post("cash/v2");
    }
    EXPECT_EQ(offered, (std::vector<bool> {true, true, false}));
    httplib::Result served = client.Get(options.configPath.c_str());
    ASSERT_TRUE(served);
    EXPECT_FALSE(json::parse(served->body, nullptr, false).contains("cashServer")) << "the server's own, not the game's";

    struct Case {
        const char* what;
        json cashServer;
        const char* named;
    };
    // The last field is the word the error must contain: the setting at fault, or the section
    // itself when it is not an object.
    const Case cases[] = {
        {"not an object", json::array({0}), "cashServer"},
        {"a negative interval", {{"redPacketInterval", -1}}, "redPacketInterval"},
        {"an interval as text", {{"redPacketInterval", "20"}}, "redPacketInterval"},
        {"a fraction of a red packet", {{"redPacketsPerDay", 1.5}}, "redPacketsPerDay"},
        {"a negative cap", {{"redPacketsPerDay", -2}}, "redPacketsPerDay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerOptions bad;
        bad.port = 0;
        bad.config = ConfigWithCashServer(folder, "bad.json", c.cashServer);
        Result<std::unique_ptr<ReferenceServer>> refused = ReferenceServer::Create(bad);
        // The server itself can be created from such a file; the setting is refused when the
        // modules are added, before a start is tried.
        ASSERT_TRUE(refused.Ok());
        Result<void> added = AddStandardModules(**refused);
        ASSERT_FALSE(added.Ok());
        EXPECT_NE(added.GetError().message.find(c.named), std::string::npos) << added.GetError().message;
        // The message must also name the file, so that whoever starts the server knows where to
        // look.
        EXPECT_NE(added.GetError().message.find("bad.json"), std::string::npos) << added.GetError().message;
    }
}

} // namespace
