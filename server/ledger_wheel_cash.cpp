/*
 * Turns the wheel's yuan amounts into fen on the cash ledger and gives balances back in yuan. Both
 * operations run their ledger calls inside one database.Immediate callback, which reports only
 * success or an error, so the balance leaves through a captured local. Credit posts first and then
 * reads the balance in the same transaction, so its result includes the new row.
 */
#include "server/ledger_wheel_cash.h"

#include "server/cash_ledger.h"
#include "server/server_database.h"

#include <cmath>

LedgerWheelCash::LedgerWheelCash(ServerDatabase& database, Now now)
    : database(database)
    , now(std::move(now))
{
}

Result<double> LedgerWheelCash::Credit(std::string_view udid, double yuan, std::string_view reference)
{
    // Rounds instead of truncating because binary fractions can fall just short: 0.29 times 100
    // gives 28.999..., which a plain cast would turn into 28 fen.
    const auto fen = static_cast<std::int64_t>(std::llround(yuan * static_cast<double>(CashLedger::kFenPerYuan)));
    const std::int64_t atMilliseconds
        = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
    std::int64_t balance = 0;
    Result<void> done = database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<std::int64_t> account = CashLedger::AccountFor(transaction, udid);
        if (!account)
            return account.GetError();
        // Only an error ends the callback here; with either boolean value the current balance is
        // still read and returned.
        Result<bool> posted = CashLedger::Post(transaction, account.Value(), fen, kKind, reference, atMilliseconds);
        if (!posted)
            return posted.GetError();
        Result<std::int64_t> after = CashLedger::Balance(transaction, account.Value());
        if (!after)
            return after.GetError();
        balance = after.Value();
        return {};
    });
    if (!done)
        return done.GetError();
    return CashLedger::Yuan(balance);
}

Result<double> LedgerWheelCash::Balance(std::string_view udid)
{
    std::int64_t balance = 0;
    Result<void> done = database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
        Result<std::optional<std::int64_t>> account = CashLedger::FindAccount(transaction, udid);
        if (!account)
            return account.GetError();
        // An installation without an account is no error: the balance stays 0.
        if (!account.Value())
            return {};
        Result<std::int64_t> after = CashLedger::Balance(transaction, *account.Value());
        if (!after)
            return after.GetError();
        balance = after.Value();
        return {};
    });
    if (!done)
        return done.GetError();
    return CashLedger::Yuan(balance);
}
