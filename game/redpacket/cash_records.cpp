/*
 * Reads and writes the cash server's records. GCBase::Parse picks a factory by type name, makes an
 * empty reply and lets its virtual Read fill it through CashFields::ReadFields. CashFields does
 * the JSON work for requests and replies alike from each record's Fields list, with Yuan
 * converting amounts between yuan and fen.
 */
#include "game/redpacket/cash_records.h"

#include "game/util/json_fields.h"
#include "game/util/money.h"

#include <fmt/format.h>

#include <functional>
#include <map>

namespace {

template <typename T> std::unique_ptr<GCBase> Make() { return std::make_unique<T>(); }

} // namespace

// The JSON number 12.34 becomes 1234 fen; the text "12.34" gives nullopt.
std::optional<Yuan> Yuan::Read(const nlohmann::json& value)
{
    if (!value.is_number())
        return std::nullopt;
    return Yuan {Money::FenOfYuan(value.get<double>())};
}

nlohmann::ordered_json Yuan::Write() const { return Money::YuanOfFen(fen); }

template <typename Record, typename Base>
nlohmann::ordered_json CashFields<Record, Base>::ToJson() const
{
    // The cast relies on each record passing itself as the Record argument of its own base.
    return JsonFieldWriter::Write(static_cast<const Record&>(*this));
}

template <typename Record, typename Base>
Result<void> CashFields<Record, Base>::ReadFields(const nlohmann::json& body)
{
    auto& record = static_cast<Record&>(*this);
    // Uses TypeName() because request records have no kTypeName, and this body is compiled for
    // them as well.
    return ReadReply(body, record.TypeName(), record);
}

// The member bodies are defined only in this file, so each record needs its instantiation here to
// link; a new reply also needs an entry in kReplies.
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
    // The search resumes after the replaced pair, so the C just written cannot form a new "CG"
    // with a G that follows it.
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
    // When reading fails, the partly filled reply is discarded and only the error is returned.
    if (Result<void> read = reply->Read(body); !read)
        return read.GetError();
    return reply;
}
