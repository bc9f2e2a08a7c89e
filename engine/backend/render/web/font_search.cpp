// The browser has no font service: the page's file system holds the game's Chinese font, packed
// with the assets, and the first font file of the folder is the one every text is written in.

#include "engine/backend/render/font_library.h"

#include "engine/core/log.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <system_error>

namespace {

// Where the web build packs the font (cmake/web.cmake).
constexpr const char* kPackedFontFolder = "/fonts";

bool IsFontFile(const std::filesystem::path& file)
{
    const std::string extension = file.extension().string();
    return extension == ".ttc" || extension == ".ttf" || extension == ".otf";
}

} // namespace

Result<std::unique_ptr<FontLibrary>> FontLibrary::Find(const FontSearch& search)
{
    std::vector<std::filesystem::path> folders = search.folders;
    if (folders.empty())
        folders.emplace_back(kPackedFontFolder);
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.is_regular_file(error) && IsFontFile(entry.path()))
                files.push_back(entry.path());
        }
    }
    if (files.empty())
        return Error {"fonts: the page holds no font file (the web build packs one into /fonts)"};
    std::sort(files.begin(), files.end());
    FontFace regular {files.front(), 0, search.families.empty() ? std::string() : search.families.front()};
    if (TTF_Init() < 0)
        return Error {fmt::format("fonts: SDL_ttf could not start: {}", TTF_GetError())};
    Log::Info("fonts: writing with {}", regular.file.string());
    return std::unique_ptr<FontLibrary>(new FontLibrary(std::move(regular), std::nullopt));
}
