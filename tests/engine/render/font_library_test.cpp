/*
 * Checks how FontLibrary picks a font file and hands out open fonts. A search with no arguments
 * must find the installed Chinese font without a warning; searches narrowed by family and folder
 * show the error and the fallback. The tests need that font installed on the machine and read its
 * real metrics through SDL_ttf.
 */
#include "engine/backend/render/font_library.h"

#include "engine/core/log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL_ttf.h>

namespace {

/// The folder of the font the system search picks, to search it alone.
std::filesystem::path SystemFontFolder()
{
    auto fonts = FontLibrary::Find();
    // Throws rather than asserts: GoogleTest's ASSERT macros return without a value, so they do
    // not compile in a function that returns one.
    if (!fonts)
        throw std::runtime_error(fonts.GetError().message);
    return fonts.Value()->RegularFace().file.parent_path();
}

} // namespace

TEST(FontLibrary, FindsTheChineseFontAndOpensEachWeightOnce)
{
    LogCapture log;
    auto found = FontLibrary::Find();
    ASSERT_TRUE(found.Ok()) << found.GetError().message;
    FontLibrary& fonts = *found.Value();
    EXPECT_TRUE(std::filesystem::exists(fonts.RegularFace().file));
    EXPECT_EQ(log.Count(LogLevel::Warning), 0u) << "the first preferred family is installed here";

    TTF_Font* regular = fonts.Get(40, FontWeight::Regular);
    TTF_Font* bold = fonts.Get(40, FontWeight::Bold);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(regular, bold);
    EXPECT_EQ(fonts.Get(40, FontWeight::Regular), regular) << "kept open, not opened again";
    // Read before the next Get, because the call for 80 resizes this same TTF_Font and the old
    // height would be gone.
    const int height40 = TTF_FontHeight(regular);
    // Another size is the same font set to it, measuring as that size and back again.
    TTF_Font* large = fonts.Get(80, FontWeight::Regular);
    ASSERT_EQ(large, regular);
    // Doubling the size should about double the height; half as much again is asked, which leaves
    // room for rounding.
    EXPECT_GT(TTF_FontHeight(large), height40 * 3 / 2);
    EXPECT_EQ(TTF_FontHeight(fonts.Get(40, FontWeight::Regular)), height40);
    if (!fonts.BoldFace()) {
        EXPECT_EQ(TTF_GetFontStyle(bold) & TTF_STYLE_BOLD, TTF_STYLE_BOLD) << "emboldened without a bold face";
    }
    EXPECT_TRUE(TTF_GlyphIsProvided32(regular, U'歌')) << "the font covers Chinese";
}

TEST(FontLibrary, NoChineseFontNamesThePackageToInstall)
{
    TempDir empty;
    // One family and one empty folder replace the defaults, so fonts installed on the machine
    // cannot satisfy the search.
    auto found = FontLibrary::Find({ { "WenQuanYi Micro Hei" }, { empty.Path() } });
    ASSERT_FALSE(found.Ok());
    EXPECT_NE(found.GetError().message.find("fonts-wqy-microhei"), std::string::npos) << found.GetError().message;
}

TEST(FontLibrary, MissingFamilyGivesWayToTheNextFoundWithAWarning)
{
    const std::filesystem::path folder = SystemFontFolder();
    struct Case {
        std::vector<std::string> families;
    };
    for (const Case& c : { Case { { "No Such Font", "WenQuanYi Micro Hei" } }, Case { { "No Such Font" } } }) {
        SCOPED_TRACE(c.families.size() == 2 ? "next preferred family" : "any Chinese font");
        LogCapture log;
        auto found = FontLibrary::Find({ c.families, { folder } });
        ASSERT_TRUE(found.Ok()) << found.GetError().message;
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "No Such Font"));
        EXPECT_NE(found.Value()->Get(30, FontWeight::Regular), nullptr);
    }
}
