#pragma once

#include "engine/core/result.h"
#include "game/util/field_range.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

/// A record whose fields a visitor can walk: it declares `using IsFieldRecord = void;` and
/// `template <class Self, class Visitor> static void Fields(Self& self, Visitor& visit)`,
/// which calls `visit("key", self.field)` for every field in document order (the base's
/// fields first). Self is const when the record is only written. The one way the game reads
/// and writes its records: config documents, stored records and the servers' replies alike.
template <typename Record>
concept FieldRecord = requires { typename Record::IsFieldRecord; };

/// A field type of a record's own (an amount in a unit of the wire, say): how it is read from
/// a JSON value (none when the value does not fit), written back, and named in a fault.
template <typename T>
concept JsonFieldValue = requires(const T& value, const nlohmann::json& json) {
    { T::Read(json) } -> std::same_as<std::optional<T>>;
    { value.Write() } -> std::same_as<nlohmann::ordered_json>;
    { T::kExpected } -> std::convertible_to<std::string_view>;
};

/// What reading does with a value of the wrong JSON type, or a number its field cannot hold.
enum class WrongType {
    /// Documents the game is given (a config): the field keeps its default, with a warning.
    KeepDefault,
    /// A server's reply: the record fails, the first fault named, and nothing after it is read.
    Fail,
};

/// Reads one JSON object into a record, key by key as the record's visitor names them. An
/// absent key (or null) keeps the field's value; keys the record does not name are ignored; a
/// value of the wrong JSON type is handled as `wrongType` says. A number outside the range the
/// record gives its key is clamped or ignored as the range says, with one warning.
class JsonFieldReader {
public:
    /// `context` says where the object came from ("GameConfig.json configs[1]", "GCLogin").
    JsonFieldReader(const nlohmann::json& object, std::string context, std::span<const FieldRange> ranges = {},
        WrongType wrongType = WrongType::KeepDefault);

    void operator()(std::string_view key, bool& field);
    void operator()(std::string_view key, int& field);
    void operator()(std::string_view key, float& field);
    void operator()(std::string_view key, double& field);
    void operator()(std::string_view key, std::string& field);
    void operator()(std::string_view key, std::optional<std::string>& field);
    void operator()(std::string_view key, std::vector<std::string>& field);

    template <JsonFieldValue Value>
    void operator()(std::string_view key, Value& field)
    {
        const nlohmann::json* value = Find(key);
        if (!value)
            return;
        if (std::optional<Value> read = Value::Read(*value))
            field = std::move(*read);
        else
            Reject(Context(key), Value::kExpected, value->type_name());
    }

    template <FieldRecord Record>
    void operator()(std::string_view key, Record& field)
    {
        const nlohmann::json* value = Find(key, nlohmann::json::value_t::object, "an object");
        if (value)
            ReadInner(*value, Context(key), field);
    }

    template <FieldRecord Record>
    void operator()(std::string_view key, std::vector<Record>& field)
    {
        const nlohmann::json* value = Find(key, nlohmann::json::value_t::array, "an array");
        if (!value)
            return;
        std::vector<Record> records;
        for (std::size_t i = 0; i < value->size() && !fault; ++i) {
            const nlohmann::json& item = (*value)[i];
            const std::string where = Context(key) + "[" + std::to_string(i) + "]";
            if (!item.is_object()) {
                Reject(where, "an object", item.type_name());
                continue;
            }
            Record record;
            ReadInner(item, where, record);
            records.push_back(std::move(record));
        }
        if (!fault)
            field = std::move(records);
    }

    /// The first fault of a reader that fails on one; none while there is none.
    [[nodiscard]] const std::optional<std::string>& Fault() const { return fault; }

private:
    /// The value under key; null when absent or null-valued (and, failing, after a fault).
    const nlohmann::json* Find(std::string_view key) const;
    /// The same when it has the expected kind too; another kind is rejected.
    const nlohmann::json* Find(std::string_view key, nlohmann::json::value_t kind, std::string_view kindName);
    [[nodiscard]] std::string Context(std::string_view key) const;
    /// A value that does not fit its field: warned of, or the reader's fault.
    void Reject(const std::string& where, std::string_view expected, std::string_view got);
    /// The number to keep for key: itself when its range holds it (or it has none), else the
    /// nearer end of the range or nothing (the default stays), with a warning.
    [[nodiscard]] std::optional<double> Bounded(std::string_view key, double number, double defaultValue) const;

    template <FieldRecord Record>
    void ReadInner(const nlohmann::json& value, std::string where, Record& record)
    {
        JsonFieldReader inner(value, std::move(where), RangesOf<Record>(), wrongType);
        Record::Fields(record, inner);
        fault = inner.fault;
    }

    const nlohmann::json& object;
    std::string context;
    std::span<const FieldRange> ranges;
    WrongType wrongType;
    std::optional<std::string> fault;
};

/// Writes a record's fields into a JSON object with the keys and key order of its visitor:
/// what a record looks like in a document or a request.
class JsonFieldWriter {
public:
    void operator()(std::string_view key, bool field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, int field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, std::int64_t field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, float field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, double field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, const std::string& field) { object[std::string(key)] = field; }
    void operator()(std::string_view key, const std::optional<std::string>& field)
    {
        if (field)
            object[std::string(key)] = *field;
    }
    void operator()(std::string_view key, const std::vector<std::string>& field) { object[std::string(key)] = field; }

    template <JsonFieldValue Value>
    void operator()(std::string_view key, const Value& field)
    {
        object[std::string(key)] = field.Write();
    }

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

/// A record read from a JSON object the game is given (see JsonFieldReader): nothing in it is
/// fatal.
template <FieldRecord Record>
[[nodiscard]] Record ReadRecord(const nlohmann::json& object, std::string context)
{
    Record record;
    JsonFieldReader reader(object, std::move(context), RangesOf<Record>());
    Record::Fields(record, reader);
    return record;
}

/// A server's reply, named `name`, read into record: a body that is not an object, or the first
/// value of the wrong type, fails it.
[[nodiscard]] Result<void> CheckReplyObject(const nlohmann::json& body, std::string_view name);
template <FieldRecord Record>
[[nodiscard]] Result<void> ReadReply(const nlohmann::json& body, std::string_view name, Record& record)
{
    if (Result<void> object = CheckReplyObject(body, name); !object)
        return object;
    JsonFieldReader reader(body, std::string(name), RangesOf<Record>(), WrongType::Fail);
    Record::Fields(record, reader);
    if (reader.Fault())
        return Error {*reader.Fault()};
    return {};
}
