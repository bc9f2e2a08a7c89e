// The localization table as the red-packet screens read it: a CSV file, one column per
// language, loaded whole, then looked up with placeholders filled in.
#include "engine/storage/key_value_store.h"
#include "fuzz_target.h"
#include "game/i18n/language_localization_manager.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    static const std::filesystem::path table = std::filesystem::temp_directory_path()
        / ("songquiz-fuzz-localization-" + std::to_string(::getpid()) + ".csv");
    {
        std::ofstream out(table, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::unique_ptr<KeyValueStore> store = KeyValueStore::InMemory();
    // The first byte picks the device language, so every column is read.
    static constexpr const char* kLanguages[] = {"zh-Hans", "en", "ja-JP", "pt-BR", "ko-KR"};
    const char* language = size > 0 ? kLanguages[data[0] % std::size(kLanguages)] : "en";
    LanguageLocalizationManager manager({table, *store, language, "abcd", "0041004200430044"});
    manager.LoadLocalization();
    (void)manager.GetString("yue", "1.5");
    (void)manager.GetFormatted("多少钱", {"2", "{1}"});
    for (std::string_view line : {std::string_view("a,\"b,\"\"c\",d\r"), SplitFirstLine(AsText(data, size)).first})
        (void)LanguageLocalizationManager::SplitCsvLine(line);
    return 0;
}
