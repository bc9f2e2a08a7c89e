// Bytes of one server connection as the connection gate frames them into requests: fed in
// pieces whose sizes the input's first byte picks, pipelined requests taken as they complete.
#include "fuzz_target.h"
#include "server/request_framer.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    std::string_view rest = AsText(data + 1, size - 1);
    RequestFramer::Limits limits;
    limits.maxHeadBytes = 4096;
    limits.maxBodyBytes = 8192;
    RequestFramer framer(limits);
    bool refused = false;
    const auto drain = [&](RequestFramer::Progress progress) {
        while (progress == RequestFramer::Progress::Complete) {
            (void)framer.TakeContinueRequest();
            const std::string request = framer.TakeRequest();
            (void)request;
            progress = framer.Advance();
        }
        refused = progress == RequestFramer::Progress::Refused;
    };
    while (!rest.empty() && !refused) {
        const std::size_t take = std::min(piece, rest.size());
        (void)framer.TakeContinueRequest();
        drain(framer.Feed(rest.substr(0, take)));
        rest.remove_prefix(take);
    }
    return 0;
}
