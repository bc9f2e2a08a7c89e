/*
 * Checks how table lines are split, which column the system language selects and how placeholders
 * are filled. A lookup goes from the key to its row and the chosen column, then replaces
 * placeholders; one that finds no row gives kNotFound. Table writes the CSV file before it builds
 * a manager over it, so a test can state its table as a string.
 */
#include "game/i18n/language_localization_manager.h"

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/i18n/my_lang_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

/// A table on disk and a manager over it for one system language.
struct Table {
    explicit Table(const std::string& text, std::string language = "zh-Hans")
    {
        std::ofstream(dir.Path() / "Localization.csv", std::ios::binary) << text;
        const std::u16string key = u"q9Z!";
        // The manager takes the placeholder text scrambled and written as hex, together with the
        // key that undoes it.
        const std::string hex = MyLangUtil::ToHex(*MyLangUtil::Encrypt(u"Melodia", key));
        manager = std::make_unique<LanguageLocalizationManager>(LanguageLocalizationManager::Services {
            dir.Path() / "Localization.csv", *store, std::move(language), "q9Z!", hex});
    }
    // The folder and the store are declared before the manager that uses them, so they outlive it.
    TempDir dir;
    std::unique_ptr<KeyValueStore> store = KeyValueStore::InMemory();
    std::unique_ptr<LanguageLocalizationManager> manager;
};

}

TEST(LanguageLocalizationManager, SplitsCsvLines)
{
    struct Case {
        const char* line;
        Fields fields;
    };
    // Commas inside quotes don't split, and the outer quotes go, but doubled quotes inside stay
    // doubled. A quoted empty field and an unclosed quote keep their quote characters. An empty
    // field counts at the front or between commas but not after a trailing one: a,b, gives two
    // fields. A final carriage return is removed.
    const Case cases[] = {
        {"key,\"a,b\",c", {"key", "a,b", "c"}},
        {"key,a,c\r", {"key", "a", "c"}},
        {"key,a,c", {"key", "a", "c"}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,b,", {"a", "b"}},
        {"k,\"say \"\"hi\"\"\",x", {"k", "say \"\"hi\"\"", "x"}},
        {"k,\"\",x", {"k", "\"\"", "x"}},
        {"k,\"open", {"k", "\"open"}},
        {"k,{0}元", {"k", "{0}元"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(LanguageLocalizationManager::SplitCsvLine(c.line), c.fields);
    }
}

TEST(LanguageLocalizationManager, PicksTheColumnOfTheSystemLanguage)
{
    struct Case {
        const char* language;
        int index;
        const char* text;
    };
    // The index counts the text columns after key, from 0. Suffixes don't matter, so zh-Hans and
    // zh_TW both give 1; a language without a column, such as de, falls back to 0.
    const Case cases[] = {
        {"en", 0, "en"},
        {"zh-Hans", 1, "zh"},
        {"zh_TW", 1, "zh"},
        {"Chinese", 1, "zh"},
        {"ja-JP", 2, "ja"},
        {"pt-BR", 3, "pt"},
        {"ko", 4, "ko"},
        {"de", 0, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Table table("key,en,zh,ja,pt,ko\nhello,en,zh,ja,pt,ko\n", c.language);
        EXPECT_EQ(table.manager->GetString("hello"), c.text);
        EXPECT_EQ(table.manager->GetCurrentLanguage(), c.index);
        EXPECT_EQ(table.store->GetInt(LanguageLocalizationManager::kCurrentLanguageKey), c.index);
    }
}

TEST(LanguageLocalizationManager, ReplacesPlaceholdersWithoutReadingTheTextAsAFormat)
{
    Table table("key,en,zh\n"
                "price,XXX,XXX元\n"
                "pair,XXX-YYY,XXX至YYY\n"
                "star,Play *!,来玩*!\n"
                "braces,{0} {x} {1},{0}元 {x} {1}\n");
    LanguageLocalizationManager& manager = *table.manager;
    EXPECT_EQ(manager.GetString("price", "3"), "3元");
    EXPECT_EQ(manager.GetString("pair", "1", "2"), "1至2");
    // Only the one-text lookup puts the placeholder in, deciphered from the settings.
    EXPECT_EQ(manager.GetString("star"), "来玩Melodia!");
    EXPECT_EQ(manager.GetString("star", "x"), "来玩*!");
    // Just {0} has an argument. {x} and {1} stay in the text, where a real format call could fail
    // on them.
    EXPECT_EQ(manager.GetFormatted("braces", {"5"}), "5元 {x} {1}");
    for (const char* missing : {"nope", ""})
        EXPECT_EQ(manager.GetString(missing), LanguageLocalizationManager::kNotFound);
    EXPECT_EQ(manager.GetString("nope", "1"), LanguageLocalizationManager::kNotFound);
    EXPECT_EQ(manager.GetFormatted("nope", {"1"}), LanguageLocalizationManager::kNotFound);
}

TEST(LanguageLocalizationManager, SkipsBadRowsAndLoadsTheRest)
{
    LogCapture log;
    Table table("key,en,zh\r\n"
                "\r\n"
                "short,only\r\n"
                "first,one,一\r\n"
                "first,two,二\r\n"
                "after,later,之后\r\n");
    EXPECT_EQ(table.manager->GetString("after"), "之后");
    EXPECT_EQ(table.manager->GetString("first"), "一");
    EXPECT_EQ(table.manager->GetString("short"), LanguageLocalizationManager::kNotFound);
    EXPECT_EQ(log.Count(LogLevel::Error), 2U);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "line 3"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "repeats the key 'first'"));
}

TEST(LanguageLocalizationManager, AMissingTableOrABadPlaceholderSettingIsLoggedNotFatal)
{
    TempDir dir;
    auto store = KeyValueStore::InMemory();
    LanguageLocalizationManager manager({dir.Path() / "none.csv", *store, "en", "", "zz"});
    EXPECT_EQ(manager.GetString("any"), LanguageLocalizationManager::kNotFound);
    // True even though there was no file to read: loading counts as done, and lookups answer with
    // kNotFound.
    EXPECT_TRUE(manager.Loaded());

    Table table("key,en\nstar,a*b\n", "en");
    LanguageLocalizationManager unkeyed({table.dir.Path() / "Localization.csv", *store, "en", "", "0041"});
    EXPECT_EQ(unkeyed.GetString("star"), "ab");
}

TEST(LanguageLocalizationManager, ShippedTableHasEveryRowInEveryLanguage)
{
    const auto store = KeyValueStore::InMemory();
    for (const char* language : {"en", "zh", "ja", "pt", "ko"}) {
        SCOPED_TRACE(language);
        LogCapture log;
        // Reads the real table from the build's assets, so a row broken by an edit shows up as a
        // logged error or a kNotFound.
        LanguageLocalizationManager manager(
            {BuildDir() / "assets" / "Localization.csv", *store, language, "k7Qz", "73776b7b8d3373ca91ba7e955354"});
        for (const char* key : {"多少钱", "yue", "cashnum", "cashLimit", "jine", "shuruxingming", "shuruzhanghao",
                 "dingdanhao", "riqi"})
            EXPECT_NE(manager.GetString(key), LanguageLocalizationManager::kNotFound) << key;
        EXPECT_EQ(manager.GetFormatted("yue", {"1.5"}).find("{0}"), std::string::npos);
        EXPECT_EQ(manager.GetString("rp_brand"), "猜歌赢现金红包");
        EXPECT_EQ(log.Count(LogLevel::Error), 0U);
    }
}
