/*
 * Keeps each account's balance next to the entries that explain it, in two SQL tables. Account
 * lookup turns an installation id into the row id that the balance and posting calls take. Posting
 * reads the balance, inserts the entry and then updates the balance, all in the transaction handed
 * in by the caller, so no state lives outside the database. The audit sums both tables separately,
 * which lets the two totals be compared.
 */
#include "server/cash_ledger.h"

#include <fmt/format.h>

namespace {

// The UNIQUE triple is the conflict target that Post names in its insert, so the two must change
// together. The CHECK backs up Post's own test for a negative balance.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS cash_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    udid TEXT UNIQUE NOT NULL,
    balance_fen INTEGER NOT NULL DEFAULT 0 CHECK (balance_fen >= 0));
CREATE TABLE IF NOT EXISTS cash_ledger (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account INTEGER NOT NULL REFERENCES cash_accounts (id),
    fen INTEGER NOT NULL,
    kind TEXT NOT NULL,
    reference TEXT NOT NULL,
    at_ms INTEGER NOT NULL,
    UNIQUE (account, kind, reference));
)";

// A missing column and a value that is not an integer both read as 0, so the caller can't tell
// them from a real zero.
std::int64_t IntegerAt(const ServerDatabase::Row& row, std::size_t column)
{
    if (column < row.size()) {
        if (const auto* number = std::get_if<std::int64_t>(&row[column]))
            return *number;
    }
    return 0;
}

} // namespace

Result<void> CashLedger::CreateTables(ServerDatabase& database)
{
    static constexpr ServerDatabase::Migration kSteps[] = {{1, kSchema}};
    return database.Migrate("cash ledger", kSteps);
}

Result<std::optional<std::int64_t>> CashLedger::FindAccount(ServerDatabase::Transaction& transaction, std::string_view udid)
{
    auto rows = transaction.Query("SELECT id FROM cash_accounts WHERE udid = ?1", {std::string(udid)});
    if (!rows)
        return rows.GetError();
    return ServerDatabase::FirstInteger(*rows);
}

Result<std::int64_t> CashLedger::AccountFor(ServerDatabase::Transaction& transaction, std::string_view udid)
{
    if (udid.empty())
        return Error {"cash ledger: an account needs an installation id"};
    Result<std::optional<std::int64_t>> found = FindAccount(transaction, udid);
    if (!found)
        return found.GetError();
    // The Result tells whether the query ran, the optional inside it whether a row exists; only an
    // empty optional leads on to the insert.
    if (*found)
        return **found;
    auto inserted = transaction.Query("INSERT INTO cash_accounts (udid) VALUES (?1) RETURNING id", {std::string(udid)});
    if (!inserted)
        return inserted.GetError();
    if (const std::optional<std::int64_t> id = ServerDatabase::FirstInteger(*inserted))
        return *id;
    return Error {"cash ledger: the new account has no id"};
}

Result<std::int64_t> CashLedger::Balance(ServerDatabase::Transaction& transaction, std::int64_t account)
{
    auto rows = transaction.Query("SELECT balance_fen FROM cash_accounts WHERE id = ?1", {account});
    if (!rows)
        return rows.GetError();
    if (const std::optional<std::int64_t> balance = ServerDatabase::FirstInteger(*rows))
        return *balance;
    return Error {fmt::format("cash ledger: no account {}", account)};
}

Result<bool> CashLedger::Post(ServerDatabase::Transaction& transaction, std::int64_t account, std::int64_t fen,
    std::string_view kind, std::string_view reference, std::int64_t atMilliseconds)
{
    // Reading the balance first also makes an unknown account fail before anything is written.
    Result<std::int64_t> balance = Balance(transaction, account);
    if (!balance)
        return balance.GetError();
    // With 50 fen held, -50 leaves 0 and passes, while -51 gives -1 and is refused, the message
    // showing 51.
    if (*balance + fen < 0)
        return Error {fmt::format("cash ledger: account {} holds {} fen, {} cannot be taken", account, *balance, -fen)};
    // RETURNING yields a row only when the insert happened, so an empty result means the entry
    // already existed.
    auto entry = transaction.Query(
        "INSERT INTO cash_ledger (account, fen, kind, reference, at_ms) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (account, kind, reference) DO NOTHING RETURNING id",
        {account, fen, std::string(kind), std::string(reference), atMilliseconds});
    if (!entry)
        return entry.GetError();
    // Leaving here keeps a repeated entry from moving the balance a second time.
    if (entry->empty())
        return false;
    auto updated = transaction.Query("UPDATE cash_accounts SET balance_fen = balance_fen + ?2 WHERE id = ?1", {account, fen});
    // The ledger row is already inserted at this point, so the caller must not commit after this
    // error.
    if (!updated)
        return updated.GetError();
    return true;
}

Result<CashLedger::Totals> CashLedger::Audit(ServerDatabase& database)
{
    Totals totals;
    Result<void> read = database.Read([&totals](ServerDatabase::Transaction& transaction) -> Result<void> {
        // sum over an empty table is NULL, which coalesce turns into 0. An aggregate without GROUP
        // BY gives one row even then, so front() has a row to read.
        auto ledger = transaction.Query("SELECT coalesce(sum(fen), 0), count(*) FROM cash_ledger");
        if (!ledger)
            return ledger.GetError();
        auto accounts = transaction.Query("SELECT coalesce(sum(balance_fen), 0), count(*) FROM cash_accounts");
        if (!accounts)
            return accounts.GetError();
        totals.ledgerFen = IntegerAt(ledger->front(), 0);
        totals.entries = IntegerAt(ledger->front(), 1);
        totals.balanceFen = IntegerAt(accounts->front(), 0);
        totals.accounts = IntegerAt(accounts->front(), 1);
        return {};
    });
    if (!read)
        return read.GetError();
    return totals;
}
