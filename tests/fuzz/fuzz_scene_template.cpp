// A scene template as the loader reads it from the assets folder: checked and built into a
// node tree. The loader reads by name, so each input is written as one template file.
#include "engine/scene/node.h"
#include "engine/scene/template_loader.h"
#include "fuzz_target.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made = std::filesystem::temp_directory_path()
            / ("songquiz-fuzz-templates-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    static TemplateLoader loader(folder);
    {
        std::ofstream out(folder / "Fuzz.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    loader.ClearCache();
    auto tree = loader.Instantiate("Fuzz");
    (void)tree;
    return 0;
}
