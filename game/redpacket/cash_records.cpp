#include "game/redpacket/cash_records.h"

#include "game/util/money.h"

#include <fmt/format.h>

#include <functional>
#include <map>

namespace {

/// Writes each field under its key, in the order visited.
struct Writer {
    nlohmann::ordered_json& object;
    void operator()(const char* key, const std::string& value) { object[key] = value; }
    void operator()(const char* key, int value) { object[key] = value; }
    void operator()(const char* key, Yuan value) { object[key] = Money::YuanOfFen(value.fen); }
    void operator()(const char* key, bool value) { object[key] = value; }
};

/// Reads each field whose key is there; the first key of the wrong type is the error.
struct Reader {
    const nlohmann::json& object;
    std::string error;

    template <typename T> void operator()(const char* key, T& value)
    {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null() || !error.empty())
            return;
        if (!Fits(*found, value)) {
            error = fmt::format("\"{}\" is {}, not {}", key, found->type_name(), Expected(value));
            return;
        }
        Take(*found, value);
    }

    template <typename T> static void Take(const nlohmann::json& json, T& value) { value = json.get<T>(); }
    static void Take(const nlohmann::json& json, Yuan& value) { value.fen = Money::FenOfYuan(json.get<double>()); }

    static bool Fits(const nlohmann::json& json, const std::string&) { return json.is_string(); }
    static bool Fits(const nlohmann::json& json, bool) { return json.is_boolean(); }
    static bool Fits(const nlohmann::json& json, Yuan) { return json.is_number(); }
    static bool Fits(const nlohmann::json& json, int)
    {
        if (json.is_number_unsigned())
            return json.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
        if (!json.is_number_integer())
            return false;
        const auto value = json.get<std::int64_t>();
        return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    }
    static const char* Expected(const std::string&) { return "a string"; }
    static const char* Expected(bool) { return "a boolean"; }
    static const char* Expected(Yuan) { return "a number"; }
    static const char* Expected(int) { return "a whole number in range"; }
};

template <typename T> std::unique_ptr<GCBase> Make() { return std::make_unique<T>(); }

} // namespace

template <typename Record, typename Base>
nlohmann::ordered_json CashFields<Record, Base>::ToJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    Writer writer {object};
    Record::Fields(static_cast<const Record&>(*this), writer);
    return object;
}

template <typename Record, typename Base>
Result<void> CashFields<Record, Base>::ReadFields(const nlohmann::json& body)
{
    if (!body.is_object())
        return Error {fmt::format("{}: the reply is {}, not an object", Record().TypeName(), body.type_name())};
    Reader reader {body, {}};
    Record::Fields(static_cast<Record&>(*this), reader);
    if (!reader.error.empty())
        return Error {fmt::format("{}: {}", Record().TypeName(), reader.error)};
    return {};
}

template struct CashFields<CGLogin, CGBase>;
template struct CashFields<CGLookAd, CGBase>;
template struct CashFields<CGCash, CGBase>;
template struct CashFields<CGCashTrigger, CGBase>;
template struct CashFields<CGCashRecord, CGBase>;
template struct CashFields<GCLogin, GCBase>;
template struct CashFields<GCLookAd, GCBase>;
template struct CashFields<GCCash, GCBase>;
template struct CashFields<GCCashTrigger, GCBase>;
template struct CashFields<GCCashRecord, GCBase>;

std::string CGBase::ReplyTypeName(std::string_view requestType)
{
    std::string reply(requestType);
    for (std::size_t at = reply.find("CG"); at != std::string::npos; at = reply.find("CG", at + 2))
        reply.replace(at, 2, "GC");
    return reply;
}

Result<std::unique_ptr<GCBase>> GCBase::Parse(std::string_view typeName, const nlohmann::json& body)
{
    static const std::map<std::string, std::function<std::unique_ptr<GCBase>()>, std::less<>> kReplies {
        {std::string(GCLogin::kTypeName), Make<GCLogin>},
        {std::string(GCLookAd::kTypeName), Make<GCLookAd>},
        {std::string(GCCash::kTypeName), Make<GCCash>},
        {std::string(GCCashTrigger::kTypeName), Make<GCCashTrigger>},
        {std::string(GCCashRecord::kTypeName), Make<GCCashRecord>},
    };
    const auto found = kReplies.find(typeName);
    if (found == kReplies.end())
        return Error {fmt::format("no reply is called {}", typeName)};
    std::unique_ptr<GCBase> reply = found->second();
    if (Result<void> read = reply->Read(body); !read)
        return read.GetError();
    return reply;
}
