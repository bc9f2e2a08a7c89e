/*
 * Turns the values of a parsed JSON object into C++ fields, with one operator() overload for each
 * field type, called key by key by a record's visitor. A call looks its key up through Find,
 * checks the value's kind, passes numbers through Bounded and assigns only what survives, so a
 * skipped field still holds its default. Values that do not fit go to Reject, which either warns
 * or sets the fault. The fault is the state the calls share: once it is set, Find returns null and
 * the remaining calls do nothing.
 */
#include "game/util/json_fields.h"

#include "engine/core/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

// The object is held by reference and the ranges as a view, so both must outlive the reader.
JsonFieldReader::JsonFieldReader(
    const nlohmann::json& object, std::string context, std::span<const FieldRange> ranges, WrongType wrongType)
    : object(object)
    , context(std::move(context))
    , ranges(ranges)
    , wrongType(wrongType)
{
}

// A key without a range keeps its number. With a range of 0..10, a 12 becomes 10, or nothing when
// the range says KeepDefault. The range applies under either WrongType, and defaultValue serves
// only the warning.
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
    // "configs[1]" and "speed" give "configs[1].speed"; without a context the key stands alone.
    return context.empty() ? std::string(key) : context + "." + std::string(key);
}

// Under KeepDefault the fault stays empty, so reading goes on with the next key. Under Fail a
// later fault cannot replace the first.
void JsonFieldReader::Reject(const std::string& where, std::string_view expected, std::string_view got)
{
    if (wrongType == WrongType::KeepDefault)
        Log::Warning("config: {} should be {}, not {}; the default stays", where, expected, got);
    else if (!fault)
        fault = fmt::format("{} is {}, not {}", where, got, expected);
}

const nlohmann::json* JsonFieldReader::Find(std::string_view key) const
{
    // A value that is not an object counts as having no keys, without a warning, so callers that
    // care must check it first.
    if (fault || !object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    // Points into the document itself, so it is valid only while that value stays unchanged.
    return &*found;
}

const nlohmann::json* JsonFieldReader::Find(std::string_view key, nlohmann::json::value_t kind, std::string_view kindName)
{
    const nlohmann::json* found = Find(key);
    if (!found)
        return nullptr;
    // number_float stands for any number: a 3 is stored as an integer type and would fail an exact
    // comparison.
    const bool matches = kind == nlohmann::json::value_t::number_float ? found->is_number() : found->type() == kind;
    if (!matches) {
        Reject(Context(key), kindName, found->type_name());
        return nullptr;
    }
    return found;
}

void JsonFieldReader::operator()(std::string_view key, bool& field)
{
    if (const nlohmann::json* value = Find(key, nlohmann::json::value_t::boolean, "true or false"))
        field = value->get<bool>();
}

void JsonFieldReader::operator()(std::string_view key, int& field)
{
    // Asks for any number, so that a 3.0 gets as far as the wholeness test below.
    const nlohmann::json* value = Find(key, nlohmann::json::value_t::number_float, "a whole number");
    if (!value)
        return;
    // A document may write a whole number with a fraction part ("3.0"); a reply holds integers.
    const bool whole = wrongType == WrongType::KeepDefault ? std::trunc(value->get<double>()) == value->get<double>()
                                                           : value->is_number_integer();
    const double number = value->get<double>();
    // Must be settled before the cast to int, which is undefined for a double out of range;
    // 3000000000 exceeds 2147483647 and is rejected.
    const bool fits = value->is_number_unsigned()
        ? value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
        : number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
    if (!whole || !fits)
        return Reject(Context(key), "a whole number in range", value->dump());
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
    // Written as a negation so that NaN fails too; 1e39 is a fine double but too large for a
    // float.
    if (!(std::abs(number) <= std::numeric_limits<float>::max()))
        return Reject(Context(key), "a number of a float's range", value->dump());
    if (const std::optional<double> kept = Bounded(key, number, field))
        field = static_cast<float>(*kept);
}

void JsonFieldReader::operator()(std::string_view key, double& field)
{
    if (const nlohmann::json* value = Find(key, nlohmann::json::value_t::number_float, "a number")) {
        if (const std::optional<double> kept = Bounded(key, value->get<double>(), field))
            field = *kept;
    }
}

void JsonFieldReader::operator()(std::string_view key, std::string& field)
{
    if (const nlohmann::json* value = Find(key, nlohmann::json::value_t::string, "a text"))
        field = value->get<std::string>();
}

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
    // Items are gathered aside so that a fault leaves the field untouched. Under KeepDefault a
    // wrong item is only skipped: ["a", 5, "b"] gives "a" and "b".
    std::vector<std::string> items;
    for (std::size_t i = 0; i < value->size() && !fault; ++i) {
        const nlohmann::json& item = (*value)[i];
        if (item.is_string())
            items.push_back(item.get<std::string>());
        else
            Reject(Context(key) + "[" + std::to_string(i) + "]", "a text", item.type_name());
    }
    if (!fault)
        field = std::move(items);
}

// ReadReply calls this before any field is read: Find treats a non-object as having no keys, so
// such a reply would otherwise pass as a record full of defaults.
Result<void> CheckReplyObject(const nlohmann::json& body, std::string_view name)
{
    if (body.is_object())
        return {};
    return Error {fmt::format("{}: the reply is {}, not an object", name, body.type_name())};
}
