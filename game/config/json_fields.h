#pragma once

#include "game/config/field_range.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

/// A record whose fields a visitor can walk: it declares `using IsFieldRecord = void;` and
/// `template <class Self, class Visitor> static void Fields(Self& self, Visitor& visit)`,
/// which calls `visit("key", self.field)` for every field in document order (the base's
/// fields first). Self is const when the record is only read.
template <typename Record>
concept FieldRecord = requires { typename Record::IsFieldRecord; };

/// Reads one JSON object into a record, key by key as the record's visitor names them. An
/// absent key (or null) keeps the field's default; a value of the wrong JSON type keeps it
/// too, with a warning that names the key and where it was read; keys the record does not
/// name are ignored. A number outside the range the record gives its key is clamped or
/// ignored as the range says, with one warning.
class JsonFieldReader {
public:
    /// `context` says where the object came from ("GameConfig.json configs[1]").
    JsonFieldReader(const nlohmann::json& object, std::string context, std::span<const FieldRange> ranges = {});

    void operator()(std::string_view key, bool& field);
    void operator()(std::string_view key, int& field);
    void operator()(std::string_view key, float& field);
    void operator()(std::string_view key, std::string& field);
    void operator()(std::string_view key, std::optional<std::string>& field);
    void operator()(std::string_view key, std::vector<std::string>& field);

    template <FieldRecord Record>
    void operator()(std::string_view key, Record& field)
    {
        const nlohmann::json* value = Find(key, nlohmann::json::value_t::object, "an object");
        if (!value)
            return;
        JsonFieldReader inner(*value, Context(key), RangesOf<Record>());
        Record::Fields(field, inner);
    }

    template <FieldRecord Record>
    void operator()(std::string_view key, std::vector<Record>& field)
    {
        const nlohmann::json* value = Find(key, nlohmann::json::value_t::array, "an array");
        if (!value)
            return;
        field.clear();
        for (std::size_t i = 0; i < value->size(); ++i) {
            const nlohmann::json& item = (*value)[i];
            const std::string where = Context(key) + "[" + std::to_string(i) + "]";
            if (!item.is_object()) {
                Warn(where, "an object", item);
                continue;
            }
            Record record;
            JsonFieldReader inner(item, where, RangesOf<Record>());
            Record::Fields(record, inner);
            field.push_back(std::move(record));
        }
    }

private:
    /// The value under key if it has the expected kind; null when absent, null-valued or
    /// of another kind (the last with a warning).
    const nlohmann::json* Find(std::string_view key, nlohmann::json::value_t kind, std::string_view kindName);
    [[nodiscard]] std::string Context(std::string_view key) const;
    static void Warn(const std::string& where, std::string_view expected, const nlohmann::json& got);
    /// The number to keep for key: itself when its range holds it (or it has none), else the
    /// nearer end of the range or nothing (the default stays), with a warning.
    [[nodiscard]] std::optional<double> Bounded(std::string_view key, double number, double defaultValue) const;

    const nlohmann::json& object;
    std::string context;
    std::span<const FieldRange> ranges;
};

/// Writes a record's fields into a JSON object with the keys and key order of its visitor:
/// what a record looks like in a document.
class JsonFieldWriter {
public:
    void operator()(std::string_view key, bool field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, int field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, float field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, const std::string& field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, const std::optional<std::string>& field)
    {
        if (field)
            object[std::string(key)] = *field;
    }
    void operator()(std::string_view key, const std::vector<std::string>& field) { object[std::string(key)] = field; }

    template <FieldRecord Record>
    void operator()(std::string_view key, const Record& field)
    {
        object[std::string(key)] = Write(field);
    }

    template <FieldRecord Record>
    void operator()(std::string_view key, const std::vector<Record>& field)
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Record& record : field)
            list.push_back(Write(record));
        object[std::string(key)] = std::move(list);
    }

    template <FieldRecord Record>
    [[nodiscard]] static nlohmann::ordered_json Write(const Record& record)
    {
        JsonFieldWriter writer;
        Record::Fields(record, writer);
        return std::move(writer.object);
    }

private:
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
};

/// A record read from a JSON object (see JsonFieldReader).
template <FieldRecord Record>
[[nodiscard]] Record ReadRecord(const nlohmann::json& object, std::string context)
{
    Record record;
    JsonFieldReader reader(object, std::move(context), RangesOf<Record>());
    Record::Fields(record, reader);
    return record;
}
