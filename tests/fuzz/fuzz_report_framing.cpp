// A report body as the server's report endpoints receive it: unframed, and what the game
// frames comes back unchanged.
#include "fuzz_target.h"
#include "game/tracking/http_report.h"
#include "server/report_routes.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    const std::string_view text = AsText(data, size);
    const ReportRoutes::Unframed unframed = ReportRoutes::Unframe(text);
    (void)unframed;
    // Round trip: a payload the game frames is the payload the server reads.
    const ReportRoutes::Unframed back = ReportRoutes::Unframe(HttpReport::Frame(text));
    if (back.framing == ReportRoutes::Framing::Bad || back.text != text)
        std::abort();
    return 0;
}
