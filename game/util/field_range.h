#pragma once

#include <span>
#include <string_view>

/// The range a numeric key of a record must fall in, and what becomes of a value from
/// a document that falls outside it: brought to the nearer end, or ignored for the default.
struct FieldRange {
    enum class Outside { Clamp, KeepDefault };

    std::string_view key;
    double low;
    double high;
    Outside outside = Outside::Clamp;
};

/// The ranges of a record type's keys: its `kRanges` when it declares them, else none.
template <typename Record>
[[nodiscard]] constexpr std::span<const FieldRange> RangesOf()
{
    if constexpr (requires { Record::kRanges; })
        return Record::kRanges;
    else
        return {};
}
