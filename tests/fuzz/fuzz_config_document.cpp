// A remote config document as the loader reads it: parsed, its setting references expanded,
// then read into the game's records.
#include "engine/core/settings.h"
#include "fuzz_target.h"
#include "game/config/config_manager.h"
#include "game/config/idiom_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    static const Settings settings = [] {
        Settings made;
        made.Set("appVersion", "1.0.0");
        made.Set("redPacketServerUrl", "http://127.0.0.1:1/red");
        return made;
    }();
    auto group = ConfigManager<IdiomConfig>::ParseDocument(AsText(data, size), settings, "fuzz");
    (void)group;
    return 0;
}
