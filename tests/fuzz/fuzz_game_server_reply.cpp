// A game-server reply as the client meets it: the first line names the reply type its request
// was sent under, the rest is the body; parsed to JSON, then checked against its record.
#include "engine/core/json_reading.h"
#include "fuzz_target.h"
#include "game/net/game_server_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    const auto [type, payload] = SplitFirstLine(AsText(data, size));
    Result<nlohmann::json> parsed = JsonReading::Parse(payload, "");
    if (!parsed)
        return 0;
    Result<std::unique_ptr<GCData>> record = ReplyRecords::Parse(type, *parsed);
    (void)record;
    return 0;
}
