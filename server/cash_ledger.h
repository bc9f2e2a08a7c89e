#pragma once

#include "engine/core/result.h"
#include "server/server_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Players' cash, kept in whole fen: one account per installation (its "deviceudid"), and
/// every change of a balance as one row of the ledger, written in the same transaction as
/// the balance it changes, so the ledger's sum equals the sum of the balances at all times.
/// A change carries a kind ("red packet", "wheel", "withdrawal") and a reference unique per
/// account and kind: posting the same reference again changes nothing, which is what makes
/// a resent request safe. Every call but CreateTables and Audit runs inside a transaction of
/// the caller (ServerDatabase::Immediate), so a route's reads and writes commit together.
class CashLedger {
public:
    /// One yuan in fen.
    static constexpr std::int64_t kFenPerYuan = 100;

    struct Totals {
        std::int64_t ledgerFen = 0; // the sum of every ledger row
        std::int64_t balanceFen = 0; // the sum of every account's balance
        std::int64_t accounts = 0;
        std::int64_t entries = 0;
    };

    /// The ledger's tables; safe to run on a database that has them.
    static Result<void> CreateTables(ServerDatabase& database);

    /// The account of an installation, opened (with nothing in it) the first time it is asked for.
    static Result<std::int64_t> AccountFor(ServerDatabase::Transaction& transaction, std::string_view udid);
    /// The account of an installation if it has one.
    static Result<std::optional<std::int64_t>> FindAccount(ServerDatabase::Transaction& transaction, std::string_view udid);
    static Result<std::int64_t> Balance(ServerDatabase::Transaction& transaction, std::int64_t account);

    /// Adds fen (negative: takes away) to the account and writes the ledger row. False, with
    /// nothing changed, when the account already has a row of this kind and reference. A
    /// change that would leave the balance below zero is an Error.
    static Result<bool> Post(ServerDatabase::Transaction& transaction, std::int64_t account, std::int64_t fen,
        std::string_view kind, std::string_view reference, std::int64_t atMilliseconds);

    /// Both sums, read in one transaction.
    static Result<Totals> Audit(ServerDatabase& database);

    /// Fen as the yuan the game's records carry (0.35 for 35 fen).
    [[nodiscard]] static double Yuan(std::int64_t fen) { return static_cast<double>(fen) / kFenPerYuan; }
};
