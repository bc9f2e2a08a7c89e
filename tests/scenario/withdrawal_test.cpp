// A withdrawal end to end against the reference server: the balance reaches the limit, the
// player withdraws through the form (a double tap sends one request), the order shows in the
// record, and neither the logs nor the server's database hold the payee in the clear.

#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "engine/storage/key_value_store.h"
#include "game/redpacket/red_envelope_manager.h"
#include "game/redpacket/red_envelope_screens.h"
#include "game/redpacket/withdrawal_screens.h"
#include "game/util/game_utils.h"
#include "server/cash_ledger.h"
#include "server/cash_server_routes.h"
#include "server/config_routes.h"
#include "server/reference_server.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Invented payee: no real person, phone or account.
constexpr std::string_view kName = "Quillon Vantrebe";
// The payee's three values are typed into the form and searched for at the end. They are unusual
// enough that a match would hardly be chance.
constexpr std::string_view kPhone = "13987654321";
constexpr std::string_view kAccount = "qvantrebe-pay-5531";

// Starts a server with just the config and cash routes. The database path comes from the caller,
// who reads the file's bytes once the server is gone.
std::unique_ptr<ReferenceServer> StartServer(const std::filesystem::path& database)
{
    ServerOptions options;
    options.port = 0;
    options.database = database;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    EXPECT_TRUE(server.Ok());
    if (!server)
        return nullptr;
    // The document is served under the options' own config path, which is left at its default.
    Result<std::unique_ptr<ConfigRoutes>> config
        = ConfigRoutes::Load(SourceDir() / "server" / "data" / "GameConfig.json", options.configPath);
    EXPECT_TRUE(config.Ok());
    if (!config)
        return nullptr;
    (*server)->AddModule(std::move(config.Value()));
    (*server)->AddModule(std::make_unique<CashServerRoutes>(CashServerRoutes::Options {.seed = 3}));
    // Started after both modules are in, so the first request of a game already finds their
    // routes.
    Result<void> started = (*server)->Start();
    EXPECT_TRUE(started.Ok()) << started.GetError().message;
    return started ? std::move(server.Value()) : nullptr;
}

// Two games started on the same data folder are the same player, since the device id is kept in
// the game's store there.
std::unique_ptr<TestGame> StartGame(const std::filesystem::path& dataDir, const ReferenceServer& server)
{
    TestGame::Options options;
    options.dataDir = dataDir;
    options.settings.Set("serverHost", server.Origin());
    return std::make_unique<TestGame>(std::move(options));
}

/// Every byte of the files under a folder, for a search through them.
std::string Contents(const std::filesystem::path& folder)
{
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        // Opened as binary so the bytes of a database file arrive unchanged and zero bytes don't
        // end the text.
        std::ifstream file(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return all;
}

// Lets no time pass after the tap, so two calls in a row make a double tap. Callers advance the
// game themselves where a view has to open first.
void Tap(TestGame& game, const std::string& path)
{
    Result<void> tapped = game.Tap(path);
    ASSERT_TRUE(tapped.Ok()) << path << ": " << tapped.GetError().message;
}

} // namespace

TEST(WithdrawalEndToEnd, TheBalanceAtTheLimitIsWithdrawnOnceRecordedAndNeverKeptInTheClear)
{
    // Declared first, so it listens before the server and both games start and is destroyed after
    // them. The folders likewise come before the server that keeps a file in one of them.
    LogCapture log;
    TempDir serverFolder;
    TempDir gameFolder;
    std::unique_ptr<ReferenceServer> server = StartServer(serverFolder.Path() / "cash.db");
    ASSERT_TRUE(server);

    // A first start makes the player; red packets then bring the balance to the limit.
    std::string udid;
    {
        // The inner block ends this game before the second one opens the same folder. The device
        // id is copied out, because the ledger finds the account by it.
        std::unique_ptr<TestGame> game = StartGame(gameFolder.Path(), *server);
        RedEnvelopeManager& red = game->GetGame().RedPackets();
        ASSERT_TRUE(game->Host().RunUntil([&] { return red.IsLoginSuccess(); }, kRealWaitSeconds));
        udid = game->GetEngine().Store().GetString(GameUtils::CommonUtils_UDID);
    }
    // Looking up the account and posting to it share one transaction, and an error from either
    // step comes back as the result of the whole.
    Result<void> credited = server->Database().Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<std::int64_t> account = CashLedger::AccountFor(transaction, udid);
        if (!account)
            return account.GetError();
        // The amount is in fen, a hundredth of a yuan: 3'000 fen are 30 yuan, exactly the limit.
        // The check after it asks whether the call succeeded, not what the bool it carries says.
        Result<bool> posted = CashLedger::Post(transaction, *account, 3'000, "red packet", "scenario", 0);
        return posted ? Result<void> {} : Result<void> {posted.GetError()};
    });
    ASSERT_TRUE(credited) << credited.GetError().message;

    // The credit was made while no game was running, so the second login is what brings the new
    // balance to the player.
    std::unique_ptr<TestGame> game = StartGame(gameFolder.Path(), *server);
    RedEnvelopeManager& red = game->GetGame().RedPackets();
    ASSERT_TRUE(game->Host().RunUntil([&] { return red.IsLoginSuccess(); }, kRealWaitSeconds));
    // The balance counts fen and the limit yuan: 3000 / 100 = 30, so the player just reaches it.
    EXPECT_EQ(red.GetPlayerMoney(), 3000);
    EXPECT_EQ(red.CashLimit(), 30);
    // No order may exist yet, or the wait for one after the submit would end at once and prove
    // nothing.
    EXPECT_FALSE(red.LastCashRecord());

    // The balance view, its withdrawal button, the form.
    game->Advance(1);
    Tap(*game, "TopBar/RedEnvelope/getCash");
    game->Advance(1);
    Tap(*game, "TopBar/RedEnvelope/haveOpen/haveOpenGetCashImg");
    game->Advance(1);
    WithdrawalScreens& withdrawals = *red.Withdrawals();
    ASSERT_TRUE(withdrawals.IsUp(WithdrawalScreens::Popup::FillInfo));
    withdrawals.NameInput().SetText(kName);
    withdrawals.AccountInput().SetText(kAccount);
    withdrawals.PhoneInput().SetText(kPhone);
    const std::string submit = "TopBar/RedEnvelope/RedEnvelopeCash/fillInfo/Panel/fillInfoSubmit";
    Tap(*game, submit);
    // The second tap follows with no frame between, before the server can have answered the first.
    Tap(*game, submit);
    // The answer comes over a real socket, so the wait is bounded by real seconds and not by game
    // time.
    ASSERT_TRUE(game->Host().RunUntil([&] { return red.LastCashRecord().has_value(); }, kRealWaitSeconds));
    game->Advance(1);

    EXPECT_TRUE(withdrawals.IsUp(WithdrawalScreens::Popup::SubInfo));
    EXPECT_EQ(red.GetPlayerMoney(), 0);
    EXPECT_FALSE(red.IsHaveSub());
    // The database is asked as well as the game, since the game's own zero could hide a second
    // order. The ledger's entries have to add up to the balance: 3000 - 3000 = 0.
    Result<CashLedger::Totals> totals = CashLedger::Audit(server->Database());
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->balanceFen, 0) << "one withdrawal of the whole balance";
    EXPECT_EQ(totals->ledgerFen, totals->balanceFen);
    // The id is read from the confirmation while it is up, then compared with the kept record and
    // later with the record view.
    const std::string shownId = withdrawals.TextAt("idText");
    EXPECT_EQ(red.LastCashRecord()->cashID, shownId);
    EXPECT_EQ(red.LastCashRecord()->cashNum, 3000);

    // The record button under the balance shows the order.
    Tap(*game, "TopBar/RedEnvelope/RedEnvelopeCash/SubInfo/Panel/SubInfoOk");
    // The confirmation and the balance view are closed one after the other, each with a second to
    // go, before the button beneath is tapped.
    game->Advance(1);
    Tap(*game, "TopBar/RedEnvelope/haveOpen/haveOpenClose");
    game->Advance(1);
    Tap(*game, "TopBar/RedEnvelope/getCash/cashRecordBtn");
    game->Advance(1);
    EXPECT_TRUE(withdrawals.IsUp(WithdrawalScreens::Popup::CashRecord));
    // Searched for and not compared, so the field may show more than the id.
    EXPECT_NE(withdrawals.TextAt("recordID").find(shownId), std::string::npos);

    // Nothing of the payee in the logs, the server's database or the game's files.
    ASSERT_TRUE(game->Host().RunUntil([&] { return game->GetGame().Http().Pending() == 0; }, kRealWaitSeconds));
    // The game goes first and the server after it, so both have let go of their files before these
    // are read from disk.
    game.reset();
    server.reset();
    std::string kept = Contents(serverFolder.Path()) + Contents(gameFolder.Path());
    for (const LogCapture::Line& line : log.Lines())
        kept += line.message + "\n";
    // This finds the values as plain text, in one string made of both folders and the log lines.
    for (std::string_view secret : {kName, kPhone, kAccount})
        EXPECT_EQ(kept.find(secret), std::string::npos) << secret << " is kept in the clear";
    // Guards the checks above: with an empty capture they would pass without having looked at
    // anything. The withdrawal's request path has to be in there.
    EXPECT_NE(kept.find("cash/trigger/v2"), std::string::npos) << "the logs were searched";
}
