/*
 * Fills a record's fields from a JSON object, one key at a time. A record's Fields list calls the
 * reader with a key and a field, and the field's type picks the overload. Each overload asks Find
 * for a value of the right kind, and numbers then pass through Bounded. Whatever is refused leaves
 * its field untouched, so one bad value costs one setting and not the whole record.
 */
#include "game/config/json_fields.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The span does not own the ranges, so the array behind it must outlive the reader; a static table
// such as IdiomConfig::kRanges does.
JsonFieldReader::JsonFieldReader(const nlohmann::json& object, std::string context, std::span<const FieldRange> ranges)
    : object(object)
    , context(std::move(context))
    , ranges(ranges)
{
}

// Both ends are inclusive, and a key without a range passes unchanged. With IdiomConfig's ranges a
// backVolume of 1.5 becomes 1, while a MaxLives of 0 gives an empty result and the field stays at
// 5. The defaultValue serves the log line only.
std::optional<double> JsonFieldReader::Bounded(std::string_view key, double number, double defaultValue) const
{
    const auto range
        = std::find_if(ranges.begin(), ranges.end(), [key](const FieldRange& candidate) { return candidate.key == key; });
    if (range == ranges.end() || (number >= range->low && number <= range->high))
        return number;
    if (range->outside == FieldRange::Outside::KeepDefault) {
        Log::Warning("config: {} is {}, outside {}..{}; the default {} stays", Context(key), number, range->low,
            range->high, defaultValue);
        return std::nullopt;
    }
    const double clamped = std::clamp(number, range->low, range->high);
    Log::Warning("config: {} is {}, outside {}..{}; {} is used", Context(key), number, range->low, range->high, clamped);
    return clamped;
}

std::string JsonFieldReader::Context(std::string_view key) const
{
    return context.empty() ? std::string(key) : context + "." + std::string(key);
}

void JsonFieldReader::Warn(const std::string& where, std::string_view expected, const nlohmann::json& got)
{
    Log::Warning("config: {} should be {}, not {}; the default stays", where, expected, got.type_name());
}

// A missing key and an explicit null are treated alike, as "not set", without a warning. The
// result points into the JSON object, so callers copy the value out at once.
const nlohmann::json* JsonFieldReader::Find(std::string_view key, nlohmann::json::value_t kind, std::string_view kindName)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    // number_float stands for any number here: the library stores 5, -5 and 5.0 as three different
    // kinds, and an exact match would refuse whole numbers for float fields.
    const bool matches = kind == nlohmann::json::value_t::number_float ? found->is_number() : found->type() == kind;
    if (!matches) {
        Warn(Context(key), kindName, *found);
        return nullptr;
    }
    return &*found;
}

void JsonFieldReader::operator()(std::string_view key, bool& field)
{
    if (const nlohmann::json* value = Find(key, nlohmann::json::value_t::boolean, "true or false"))
        field = value->get<bool>();
}

void JsonFieldReader::operator()(std::string_view key, int& field)
{
    const nlohmann::json* value = Find(key, nlohmann::json::value_t::number_float, "a whole number");
    if (!value)
        return;
    // A whole number written with a fraction part ("3.0") is still that number.
    const double number = value->get<double>();
    // Must precede the cast, which is undefined for a double outside int's range. 3.5 fails the
    // first test and 3000000000 the last.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max()) {
        Log::Warning("config: {} should be a whole number, not {}; the default stays", Context(key), value->dump());
        return;
    }
    // Any int is exact in a double, so the range check loses nothing.
    if (const std::optional<double> kept = Bounded(key, number, field))
        field = static_cast<int>(*kept);
}

void JsonFieldReader::operator()(std::string_view key, float& field)
{
    const nlohmann::json* value = Find(key, nlohmann::json::value_t::number_float, "a number");
    if (!value)
        return;
    const double number = value->get<double>();
    // Written as a negation so that NaN fails too; 1e39 is refused because it exceeds a float's
    // largest value, about 3.4e38.
    if (!(std::abs(number) <= std::numeric_limits<float>::max())) {
        Log::Warning("config: {} should be a number of a float's range, not {}; the default stays", Context(key),
            value->dump());
        return;
    }
    if (const std::optional<double> kept = Bounded(key, number, field))
        field = static_cast<float>(*kept);
}

void JsonFieldReader::operator()(std::string_view key, std::string& field)
{
    if (const nlohmann::json* value = Find(key, nlohmann::json::value_t::string, "a text"))
        field = value->get<std::string>();
}

// An empty text still sets the optional; only a missing, null or wrongly typed value leaves it as
// it was.
void JsonFieldReader::operator()(std::string_view key, std::optional<std::string>& field)
{
    if (const nlohmann::json* value = Find(key, nlohmann::json::value_t::string, "a text"))
        field = value->get<std::string>();
}

void JsonFieldReader::operator()(std::string_view key, std::vector<std::string>& field)
{
    const nlohmann::json* value = Find(key, nlohmann::json::value_t::array, "an array of texts");
    if (!value)
        return;
    // The document's array replaces the default list instead of adding to it, so an empty array
    // empties the field.
    field.clear();
    for (std::size_t i = 0; i < value->size(); ++i) {
        const nlohmann::json& item = (*value)[i];
        if (item.is_string())
            field.push_back(item.get<std::string>());
        else
            Warn(Context(key) + "[" + std::to_string(i) + "]", "a text", item);
    }
}
