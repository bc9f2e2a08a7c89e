#pragma once

#include "server/wheel_cash.h"

#include <chrono>
#include <functional>

class ServerDatabase;

/// The wheel's cash prizes on the players' cash ledger: each credit one ledger row of the kind
/// "wheel", in the same transaction as the balance it changes.
class LedgerWheelCash final : public WheelCash {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    /// The database must outlive this and hold the ledger's tables.
    LedgerWheelCash(ServerDatabase& database, Now now);

    [[nodiscard]] Result<double> Credit(std::string_view udid, double yuan, std::string_view reference) override;
    [[nodiscard]] Result<double> Balance(std::string_view udid) override;

    static constexpr std::string_view kKind = "wheel";

private:
    ServerDatabase& database;
    Now now;
};
