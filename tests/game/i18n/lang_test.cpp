/*
 * Checks translation from language files and the styling of a Text for one language. Each test
 * writes its JSON files to a temporary folder first, then builds a Lang on that folder, and
 * LangText applies the translation and the matching configuration to a node.
 */
#include "game/i18n/lang.h"
#include "game/i18n/lang_text.h"

#include "engine/core/singleton.h"
#include "engine/scene/node.h"
#include "engine/scene/text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

void Write(const std::filesystem::path& file, std::string_view text)
{
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // Lang reads it.
    std::ofstream(file, std::ios::binary) << text;
}

}

TEST(Lang, TranslatesFromTheLanguageFileAndFallsBackToTheKey)
{
    TempDir dir;
    // The second item has no key; it must not keep the first from loading.
    Write(dir.Path() / "Lang/en.json",
        R"({"fontPath": "new", "items": [{"key": "play", "value": "Play"}, {"value": "no key"}]})");
    Write(dir.Path() / "Lang/name/en.json", R"({"names": ["Wren", "Otis"]})");
    Lang lang(dir.Path(), "en");
    EXPECT_EQ(lang.translate("play"), "Play");
    EXPECT_EQ(lang.translate("unknown"), "unknown");
    EXPECT_EQ(lang.Font(), "new");
    EXPECT_EQ(lang.GetLangNames().names, (std::vector<std::string> {"Wren", "Otis"}));

    // A language without its own names takes the English ones; one without a table keeps keys.
    Lang chinese(dir.Path(), "cn");
    EXPECT_EQ(chinese.GetLangNames().names.size(), 2U);
    EXPECT_EQ(chinese.translate("play"), "play");
}

TEST(Lang, StylesATextForItsLanguageOnly)
{
    TempDir dir;
    Write(dir.Path() / "Lang/cn.json", R"({"fontPath": "", "items": [{"key": "play", "value": "开始"}]})");
    Lang lang(dir.Path(), "cn");
    // The language is cn, so the second entry applies: font size 56, height 120, no best fit.
    const std::vector<LangTextConfig> configs {{"en", true, 20, 90}, {"cn", false, 56, 120}};

    Node node("Caption");
    node.SetSizeDelta({300, 80});
    Text& text = node.AddWidget<Text>("play");
    const LangText styled(node, lang, configs);
    EXPECT_EQ(text.GetText(), "开始");
    EXPECT_EQ(text.FontSize(), 56);
    EXPECT_EQ(node.SizeDelta().y, 120);
    EXPECT_FALSE(styled.BestFit());

    Node other("Other");
    other.SetSizeDelta({300, 80});
    Text& plain = other.AddWidget<Text>("missing");
    // No entry matches cn, so the text is still looked up, but size 40 and height 80 stay.
    const LangText unstyled(other, lang, {{"en", true, 20, 90}});
    EXPECT_EQ(plain.GetText(), "missing");
    EXPECT_EQ(plain.FontSize(), 40);
    EXPECT_EQ(other.SizeDelta().y, 80);
}
