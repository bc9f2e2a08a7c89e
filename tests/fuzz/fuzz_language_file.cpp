// A language file as the text lookup reads it: JSON with the language's font and its key ->
// text items, read from the assets folder, then looked up.
#include "fuzz_target.h"
#include "game/i18n/lang.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    static const std::filesystem::path assets = [] {
        const std::filesystem::path made = std::filesystem::temp_directory_path()
            / ("songquiz-fuzz-lang-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made / "Lang" / "name");
        return made;
    }();
    {
        std::ofstream out(assets / "Lang" / "en.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Lang lang(assets, "en");
    lang.init();
    (void)lang.translate("play");
    return 0;
}
