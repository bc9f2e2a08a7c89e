#include "game/util/money.h"

#include <fmt/format.h>

#include <cmath>

namespace Money {

namespace {

// A balance beyond a billion yuan is no balance this game can hold; the bound keeps the
// conversion defined for any number a reply may carry.
constexpr double kLargestYuan = 1e9;

std::string Signed(std::int64_t fen, std::string digits) { return fen < 0 ? "-" + digits : digits; }

} // namespace

std::int64_t FenOfYuan(double yuan)
{
    if (std::isnan(yuan))
        return 0;
    const double bounded = std::fmax(-kLargestYuan, std::fmin(kLargestYuan, yuan));
    return std::llround(bounded * 100.0);
}

double YuanOfFen(std::int64_t fen) { return static_cast<double>(fen) / 100.0; }

std::string YuanText(std::int64_t fen)
{
    const std::uint64_t magnitude = fen < 0 ? 0 - static_cast<std::uint64_t>(fen) : static_cast<std::uint64_t>(fen);
    const std::uint64_t whole = magnitude / 100;
    const std::uint64_t cents = magnitude % 100;
    if (cents == 0)
        return Signed(fen, fmt::format("{}", whole));
    if (cents % 10 == 0)
        return Signed(fen, fmt::format("{}.{}", whole, cents / 10));
    return Signed(fen, fmt::format("{}.{:02}", whole, cents));
}

std::string YuanTextTwoDecimals(std::int64_t fen)
{
    const std::uint64_t magnitude = fen < 0 ? 0 - static_cast<std::uint64_t>(fen) : static_cast<std::uint64_t>(fen);
    return Signed(fen, fmt::format("{}.{:02}", magnitude / 100, magnitude % 100));
}

} // namespace Money
