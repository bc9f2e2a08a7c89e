#pragma once

#include "engine/core/result.h"

#include <string_view>

/// Where the lucky wheel's cash prizes go: the players' one cash ledger, by installation id.
/// The game server only asks it to credit a prize and to say a balance; it keeps no money of
/// its own.
class WheelCash {
public:
    virtual ~WheelCash() = default;
    /// Credits `yuan` to the installation's balance, once per reference (a resent credit of the
    /// same reference changes nothing); the balance after it.
    [[nodiscard]] virtual Result<double> Credit(std::string_view udid, double yuan, std::string_view reference) = 0;
    [[nodiscard]] virtual Result<double> Balance(std::string_view udid) = 0;
};
