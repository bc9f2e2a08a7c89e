#include "engine/backend/render/font_library.h"

#include "engine/core/log.h"

#include <SDL_ttf.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <tuple>

namespace {

// The package that brings a Chinese font on Debian; named in the error so the fix is one step.
constexpr const char* kFontPackage = "fonts-wqy-microhei";
// fontconfig's name for Simplified Chinese, the language of every text of the game.
constexpr const char* kChineseLanguage = "zh-cn";
// Sizes beyond this are a layout error; opening them would only waste memory.
constexpr int kLargestPixelSize = 1000;

using FcConfigHandle = std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)>;
using FcPatternHandle = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;
using FcObjectSetHandle = std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)>;
using FcFontSetHandle = std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)>;

struct ListedFace {
    FontFace face;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
};

FcConfigHandle OpenConfig(const FontSearch& search)
{
    // A configuration of our own rather than fontconfig's global one (FcInit), which would
    // stay allocated until the process ends.
    if (search.folders.empty())
        return { FcInitLoadConfigAndFonts(), &FcConfigDestroy };
    FcConfigHandle config(FcConfigCreate(), &FcConfigDestroy);
    if (!config)
        return config;
    for (const std::filesystem::path& folder : search.folders) {
        const std::string name = folder.string();
        if (!FcConfigAppFontAddDir(config.get(), reinterpret_cast<const FcChar8*>(name.c_str())))
            Log::Warning("fonts: cannot read the font folder {}", name);
    }
    return config;
}

/// Every face that matches the pattern, with a file that exists.
std::vector<ListedFace> ListFaces(FcConfig* config, FcPattern* pattern)
{
    FcObjectSetHandle objects(
        FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr), &FcObjectSetDestroy);
    FcFontSetHandle set(FcFontList(config, pattern, objects.get()), &FcFontSetDestroy);
    std::vector<ListedFace> faces;
    if (!set)
        return faces;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch
            || FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch)
            continue;
        ListedFace listed;
        listed.face.file = reinterpret_cast<const char*>(file);
        listed.face.family = reinterpret_cast<const char*>(family);
        FcPatternGetInteger(font, FC_INDEX, 0, &listed.face.index);
        FcPatternGetInteger(font, FC_WEIGHT, 0, &listed.weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &listed.slant);
        std::error_code error;
        if (std::filesystem::is_regular_file(listed.face.file, error))
            faces.push_back(std::move(listed));
    }
    // fontconfig lists in no promised order; sorting makes the choice the same on every run.
    std::sort(faces.begin(), faces.end(), [](const ListedFace& a, const ListedFace& b) {
        return std::tie(a.face.family, a.face.file, a.face.index) < std::tie(b.face.family, b.face.file, b.face.index);
    });
    return faces;
}

std::vector<ListedFace> FacesOfFamily(FcConfig* config, const std::string& family)
{
    FcPatternHandle pattern(FcPatternCreate(), &FcPatternDestroy);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    return ListFaces(config, pattern.get());
}

std::vector<ListedFace> ChineseFaces(FcConfig* config)
{
    FcPatternHandle pattern(FcPatternCreate(), &FcPatternDestroy);
    FcLangSet* languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(kChineseLanguage));
    FcPatternAddLangSet(pattern.get(), FC_LANG, languages);
    FcLangSetDestroy(languages); // the pattern holds its own copy
    return ListFaces(config, pattern.get());
}

/// The upright face whose weight is nearest to the wanted one, among those the filter allows.
template <typename Filter>
std::optional<FontFace> Nearest(const std::vector<ListedFace>& faces, int weight, Filter allowed)
{
    const ListedFace* best = nullptr;
    for (const ListedFace& candidate : faces) {
        if (candidate.slant != FC_SLANT_ROMAN || !allowed(candidate))
            continue;
        if (!best || std::abs(candidate.weight - weight) < std::abs(best->weight - weight))
            best = &candidate;
    }
    if (!best)
        return std::nullopt;
    return best->face;
}

std::string Quoted(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "'" : ", '") + name + "'";
    return text;
}

} // namespace

Result<std::unique_ptr<FontLibrary>> FontLibrary::Find(const FontSearch& search)
{
    FcConfigHandle config = OpenConfig(search);
    if (!config)
        return Error { "fonts: fontconfig could not be initialised" };

    std::vector<ListedFace> faces;
    std::vector<std::string> missing;
    for (const std::string& family : search.families) {
        faces = FacesOfFamily(config.get(), family);
        if (!faces.empty())
            break;
        missing.push_back(family);
    }
    if (faces.empty()) {
        faces = ChineseFaces(config.get());
        // Keep to one family so regular and bold text look alike.
        if (!faces.empty()) {
            const std::string family = faces.front().face.family;
            std::erase_if(faces, [&](const ListedFace& face) { return face.face.family != family; });
        }
    }

    std::optional<FontFace> regular = Nearest(faces, FC_WEIGHT_REGULAR, [](const ListedFace&) { return true; });
    if (!regular) {
        return Error { fmt::format("fonts: no Chinese font found (looked for {} and any font for {}); install the "
                                   "package {}",
            Quoted(search.families), kChineseLanguage, kFontPackage) };
    }
    if (!missing.empty())
        Log::Warning("fonts: {} not installed; writing with '{}' instead", Quoted(missing), regular->family);

    std::optional<FontFace> bold
        = Nearest(faces, FC_WEIGHT_BOLD, [](const ListedFace& face) { return face.weight >= FC_WEIGHT_BOLD; });
    if (TTF_Init() < 0)
        return Error { fmt::format("fonts: SDL_ttf could not start: {}", TTF_GetError()) };
    Log::Info("fonts: writing with '{}' from {}{}", regular->family, regular->file.string(),
        bold ? " and its bold face" : "");
    return std::unique_ptr<FontLibrary>(new FontLibrary(std::move(*regular), std::move(bold)));
}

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
    if (const auto found = fileBytes.find(face.file); found != fileBytes.end())
        return found->second.get();
    const int descriptor = open(face.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    void* mapped = MAP_FAILED;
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
    TTF_Font* font = bytes ? TTF_OpenFontIndexRW(SDL_RWFromConstMem(bytes->Data(), static_cast<int>(bytes->Size())),
                                 1, pixelSize, face.index)
                           : nullptr;
    if (!font && !reportedFailure) {
        reportedFailure = true;
        Log::Error(
            "fonts: cannot open {} (face {}) at {} px: {}", face.file.string(), face.index, pixelSize, TTF_GetError());
    }
    if (font && weight == FontWeight::Bold && !ownBoldFace)
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    fonts.emplace(weight, OpenFont { { font, &TTF_CloseFont }, pixelSize });
    return font;
}
