#pragma once

#include <cstdint>
#include <string>

/// Cash as the game holds it: whole fen (0.01 yuan) in an integer, so sums and comparisons are
/// exact. The servers speak yuan as a decimal number; amounts are converted where a reply is
/// read or a request written, and where a text shows them.
namespace Money {

/// The nearest whole fen of a yuan amount from the wire; amounts beyond what a balance can
/// hold are brought to its bounds, and a value that is not a number is 0.
[[nodiscard]] std::int64_t FenOfYuan(double yuan);
/// The yuan amount to put on the wire.
[[nodiscard]] double YuanOfFen(std::int64_t fen);
/// "30", "0.35", "1.5", "-2.05": the amount in yuan with at most two decimals, no trailing zeros.
[[nodiscard]] std::string YuanText(std::int64_t fen);
/// "0.35", "30.00": always two decimals, as a sum still to earn is told.
[[nodiscard]] std::string YuanTextTwoDecimals(std::int64_t fen);

} // namespace Money
