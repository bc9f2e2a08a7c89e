/*
 * Checks that the ledger counts a post once per account and reference, and that a failed
 * transaction leaves no trace. The helpers run each step in an Immediate transaction of its own:
 * PostOnce gets the account and posts to it, BalanceOf looks it up again. The tests then compare
 * the balances with the totals of Audit, whose ledger sum and balance sum must agree. The tables
 * have to exist before the first post, which LedgerDatabase sees to.
 */
#include "server/cash_ledger.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Gives null when the database does not open, so a caller asserts the pointer before using it.
std::unique_ptr<ServerDatabase> LedgerDatabase(const std::filesystem::path& file = {})
{
    Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open(file);
    EXPECT_TRUE(database.Ok());
    if (!database)
        return nullptr;
    EXPECT_TRUE(CashLedger::CreateTables(**database).Ok());
    return std::move(database.Value());
}

/// Posts in a transaction of its own; the outcome of the post (credited or a repeat), or the error.
Result<bool> PostOnce(ServerDatabase& database, std::string_view udid, std::int64_t fen, std::string_view reference)
{
    // Set inside the callback and returned only when the transaction succeeded; on an error the
    // caller gets the error instead.
    bool credited = false;
    Result<void> done = database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<std::int64_t> account = CashLedger::AccountFor(transaction, udid);
        if (!account)
            return account.GetError();
        Result<bool> posted = CashLedger::Post(transaction, *account, fen, "red packet", reference, 0);
        if (!posted)
            return posted.GetError();
        credited = *posted;
        return {};
    });
    if (!done)
        return done.GetError();
    return credited;
}

// Looks the account up with FindAccount, so asking for a balance opens no account that Audit would
// count. If anything fails, the expectation fails and -1 comes back.
std::int64_t BalanceOf(ServerDatabase& database, std::string_view udid)
{
    std::int64_t balance = -1;
    EXPECT_TRUE(database
            .Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
                Result<std::optional<std::int64_t>> account = CashLedger::FindAccount(transaction, udid);
                // The outer Result tells whether the lookup worked, the inner optional whether
                // there is such an account.
                if (!account || !*account)
                    return Error {"no account"};
                Result<std::int64_t> fen = CashLedger::Balance(transaction, **account);
                if (!fen)
                    return fen.GetError();
                balance = *fen;
                return {};
            })
            .Ok());
    return balance;
}

// Four posts make three entries: 35 + 12 = 47 fen for device-a and 35 for device-b, 82 in both
// sums.
TEST(CashLedger, APostedReferenceCountsOnceAndTheSumsStayEqual)
{
    auto database = LedgerDatabase();
    ASSERT_TRUE(database);
    EXPECT_EQ(PostOnce(*database, "device-a", 35, "offer-1").Value(), true);
    EXPECT_EQ(PostOnce(*database, "device-a", 35, "offer-1").Value(), false) << "the same reference again";
    EXPECT_EQ(PostOnce(*database, "device-a", 12, "offer-2").Value(), true);
    EXPECT_EQ(PostOnce(*database, "device-b", 35, "offer-1").Value(), true) << "references are per account";
    EXPECT_EQ(BalanceOf(*database, "device-a"), 47);
    EXPECT_EQ(BalanceOf(*database, "device-b"), 35);

    Result<CashLedger::Totals> totals = CashLedger::Audit(*database);
    ASSERT_TRUE(totals.Ok()) << totals.GetError().message;
    EXPECT_EQ(totals->ledgerFen, 82);
    EXPECT_EQ(totals->balanceFen, 82);
    EXPECT_EQ(totals->accounts, 2);
    EXPECT_EQ(totals->entries, 3);
}

TEST(CashLedger, AFailedTransactionLeavesNothingBehind)
{
    TempDir folder;
    auto database = LedgerDatabase(folder / "cash.db");
    ASSERT_TRUE(database);
    ASSERT_TRUE(PostOnce(*database, "device-a", 50, "offer-1").Ok());

    // Taking more than the account holds is refused; the account opened in the same
    // transaction goes with it.
    EXPECT_FALSE(PostOnce(*database, "device-a", -80, "withdrawal-1").Ok());
    // A new account holds nothing, so taking a single fen is already too much.
    EXPECT_FALSE(PostOnce(*database, "device-new", -1, "withdrawal-1").Ok());
    // A handler that throws half-way rolls back what it wrote.
    EXPECT_THROW((void)database->Immediate([](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<std::int64_t> account = CashLedger::AccountFor(transaction, "device-a");
        (void)CashLedger::Post(transaction, account.Value(), 500, "red packet", "offer-2", 0);
        throw std::runtime_error("the reply cannot be written");
    }),
        std::runtime_error);

    // 50 and not 550: the thrown handler's entry is gone, so offer-2 can still be credited at the
    // end.
    EXPECT_EQ(BalanceOf(*database, "device-a"), 50);
    Result<CashLedger::Totals> totals = CashLedger::Audit(*database);
    ASSERT_TRUE(totals.Ok());
    EXPECT_EQ(totals->ledgerFen, 50);
    EXPECT_EQ(totals->balanceFen, 50);
    EXPECT_EQ(totals->accounts, 1);
    // The connection is usable again after each rollback.
    EXPECT_EQ(PostOnce(*database, "device-a", 5, "offer-2").Value(), true);
}

} // namespace
