// A cash-server reply as the red-packet client meets it: the first line names the reply type its
// request was sent under, the rest is the body; a "TIPS" reply is the server's message, any
// other is parsed to JSON and checked against its record.
#include "engine/core/json_reading.h"
#include "fuzz_target.h"
#include "game/redpacket/cash_records.h"
#include "game/redpacket/cash_server_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    const auto [type, payload] = SplitFirstLine(AsText(data, size));
    if (std::optional<std::string> tips = CashServerClient::TipsText(payload))
        return 0;
    Result<nlohmann::json> parsed = JsonReading::Parse(payload, "");
    if (!parsed)
        return 0;
    Result<std::unique_ptr<GCBase>> record = GCBase::Parse(type, *parsed);
    (void)record;
    return 0;
}
