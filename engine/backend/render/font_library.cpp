/*
 * Serves one SDL_ttf font per weight, resized in place, from font files mapped into memory. A
 * request looks for the weight's open font first; on a miss it picks a face, maps its file, opens
 * the font over those bytes and keeps the outcome, even a null one. The fonts read the mappings
 * until they close, so the mappings must outlive them.
 */
#include "engine/backend/render/font_library.h"

#include "engine/core/log.h"

#include <SDL_ttf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <system_error>

namespace {
// Sizes beyond this are a layout error; opening them would only waste memory.
constexpr int kLargestPixelSize = 1000;
} // namespace

FontLibrary::FontLibrary(FontFace regularFace, std::optional<FontFace> boldFace)
    : regular(std::move(regularFace))
    , bold(std::move(boldFace))
{
}

FontLibrary::~FontLibrary()
{
    fonts.clear(); // fonts must close before SDL_ttf stops
    TTF_Quit();
}

FontLibrary::MappedFile::MappedFile(const void* data, std::size_t size)
    : data(data)
    , size(size)
{
}

FontLibrary::MappedFile::~MappedFile() { munmap(const_cast<void*>(data), size); }

const FontLibrary::MappedFile* FontLibrary::FileBytes(const FontFace& face)
{
    // Keyed by file, not face, so two faces of one .ttc share a mapping. Failures are not stored
    // here.
    if (const auto found = fileBytes.find(face.file); found != fileBytes.end())
        return found->second.get();
    const int descriptor = open(face.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    void* mapped = MAP_FAILED;
    // An empty file cannot be mapped, and the INT_MAX limit keeps the size intact when Get casts
    // it to int.
    if (fstat(descriptor, &status) == 0 && status.st_size > 0 && status.st_size <= INT_MAX)
        mapped = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
    close(descriptor); // the mapping keeps the file
    if (mapped == MAP_FAILED)
        return nullptr;
    auto file = std::make_unique<MappedFile>(mapped, static_cast<std::size_t>(status.st_size));
    return fileBytes.emplace(face.file, std::move(file)).first->second.get();
}

TTF_Font* FontLibrary::Get(int pixelSize, FontWeight weight)
{
    // 0 or -5 becomes 1, and 5000 becomes 1000. No request is ever 0, which leaves 0 free to mark
    // an unknown size below.
    pixelSize = std::clamp(pixelSize, 1, kLargestPixelSize);
    if (auto found = fonts.find(weight); found != fonts.end()) {
        OpenFont& open = found->second;
        if (!open.font || open.pixelSize == pixelSize)
            return open.font.get();
        if (TTF_SetFontSize(open.font.get(), pixelSize) != 0) {
            if (!reportedFailure) {
                reportedFailure = true;
                Log::Error("fonts: cannot set the font to {} px: {}", pixelSize, TTF_GetError());
            }
            open.pixelSize = 0; // set again on the next ask, whatever its size
            return nullptr;
        }
        open.pixelSize = pixelSize;
        return open.font.get();
    }

    const bool ownBoldFace = weight == FontWeight::Bold && bold;
    const FontFace& face = ownBoldFace ? *bold : regular;
    const MappedFile* bytes = FileBytes(face);
    // The 1 hands the stream to SDL_ttf to close; the mapped bytes stay owned by fileBytes.
    TTF_Font* font = bytes ? TTF_OpenFontIndexRW(SDL_RWFromConstMem(bytes->Data(), static_cast<int>(bytes->Size())),
                                 1, pixelSize, face.index)
                           : nullptr;
    // The flag is shared with the resize failure above, so only the first failure of either sort
    // is logged.
    if (!font && !reportedFailure) {
        reportedFailure = true;
        Log::Error(
            "fonts: cannot open {} (face {}) at {} px: {}", face.file.string(), face.index, pixelSize, TTF_GetError());
    }
    // The style stays on this font alone, since Regular has its own TTF_Font even over the same
    // bytes.
    if (font && weight == FontWeight::Bold && !ownBoldFace)
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    fonts.emplace(weight, OpenFont { { font, &TTF_CloseFont }, pixelSize });
    return font;
}
