#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _TTF_Font TTF_Font;

enum class FontWeight { Regular, Bold };

/// One face of a font: the file and the face's index in it (a .ttc file holds several).
struct FontFace {
    std::filesystem::path file;
    int index = 0;
    std::string family;
};

/// Which fonts to look for, and where.
struct FontSearch {
    /// Families in order of preference; when none of them is installed, any font that covers
    /// Simplified Chinese.
    std::vector<std::string> families { "WenQuanYi Micro Hei", "Noto Sans CJK SC" };
    /// Folders to search instead of the fonts the system knows; empty searches the system.
    std::vector<std::filesystem::path> folders;
};

/// The Chinese font every text is written in: found once through fontconfig, then opened
/// with SDL_ttf once per weight and kept open, set to each pixel size as it is asked for (a
/// face opened per size would hold its tables once per size); the file is mapped into memory
/// once, so drawing a new glyph touches no file.
class FontLibrary {
public:
    /// Finds the font. Fails, naming the package to install, when no Chinese font exists; a
    /// preferred family that is missing gives way to the next one found, with a warning.
    [[nodiscard]] static Result<std::unique_ptr<FontLibrary>> Find(const FontSearch& search = {});

    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    [[nodiscard]] const FontFace& RegularFace() const { return regular; }
    /// The family's own bold face when it has one; without it bold text is emboldened.
    [[nodiscard]] const std::optional<FontFace>& BoldFace() const { return bold; }

    /// The font at this size in pixels (the em), opened on first use; null when its file
    /// cannot be opened, which is logged once. One font serves every size of a weight: it
    /// keeps this size until the next Get of that weight, so use it before asking again.
    [[nodiscard]] TTF_Font* Get(int pixelSize, FontWeight weight);

private:
    FontLibrary(FontFace regular, std::optional<FontFace> bold);

    /// A font file's bytes mapped read-only into memory: the pages the glyphs use are read
    /// from the file as they are touched instead of the whole file being copied at start.
    class MappedFile {
    public:
        MappedFile(const void* data, std::size_t size);
        ~MappedFile();
        MappedFile(const MappedFile&) = delete;
        MappedFile& operator=(const MappedFile&) = delete;
        [[nodiscard]] const void* Data() const { return data; }
        [[nodiscard]] std::size_t Size() const { return size; }

    private:
        const void* data;
        std::size_t size;
    };

    /// The bytes of a face's file, mapped on first use; null when it cannot be read.
    [[nodiscard]] const MappedFile* FileBytes(const FontFace& face);

    FontFace regular;
    std::optional<FontFace> bold;
    // Before fonts: they read from it until closed.
    std::map<std::filesystem::path, std::unique_ptr<MappedFile>> fileBytes;
    // Null fonts remember a weight that failed to open, so a broken file is reported once.
    struct OpenFont {
        std::unique_ptr<TTF_Font, void (*)(TTF_Font*)> font;
        int pixelSize = 0; // the size it is set to
    };
    std::map<FontWeight, OpenFont> fonts;
    bool reportedFailure = false;
};
