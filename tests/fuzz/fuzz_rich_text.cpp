// Rich text as a label meets it (nicknames and server texts end up in labels): split into
// runs, then resolved against a base style.
#include "engine/scene/rich_text.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    const std::vector<RichRun> runs = ParseRichText(AsText(data, size));
    const std::vector<TextRun> resolved = ResolveRuns(runs, TextStyle {});
    (void)resolved;
    return 0;
}
