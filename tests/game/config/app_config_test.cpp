/*
 * Checks how AppConfig picks a language block, turns flat event lists into lookups, holds on to
 * its channel and loads from disk. The event and channel tests pass an in-memory store to several
 * AppConfig objects in turn, so what one object saves can be seen by the next. The loading test
 * reads the real asset and then a broken file in a temporary folder.
 */
#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/config/app_config.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Keeps the blocks in the order given, so a case can put the wanted language first or second.
AppConfig Blocks(std::vector<std::string> languages)
{
    AppConfig config;
    for (const std::string& lang : languages) {
        LocalizedConfig block;
        block.lang = lang;
        block.configURL = "http://" + lang + "/config";
        config.localizedConfigs.push_back(block);
    }
    return config;
}

TEST(AppConfig, TheSystemLanguagePicksTheBlock)
{
    struct Case {
        const char* systemLanguage;
        std::vector<std::string> blocks;
        const char* expected;
    };
    // German gets en even behind cn, and cn when that is the only block, so a language without a
    // block of its own still gets one.
    for (const Case& c : {Case {"ChineseTraditional", {"en", "cn"}, "cn"}, Case {"ChineseSimplified", {"en", "cn"}, "cn"},
             Case {"Chinese", {"en", "cn"}, "cn"}, Case {"zh-Hant", {"en", "cn"}, "cn"}, Case {"zh_CN.UTF-8", {"en", "cn"}, "cn"},
             Case {"German", {"cn", "en"}, "en"}, Case {"German", {"cn"}, "cn"}, Case {"", {"en", "cn"}, "en"}}) {
        SCOPED_TRACE(c.systemLanguage);
        const AppConfig config = Blocks(c.blocks);
        EXPECT_EQ(config.GetLocalizedConfig(AppConfig::LangFor(c.systemLanguage)).lang, c.expected);
    }
    EXPECT_EQ(AppConfig {}.GetLocalizedConfig("cn").configURL, "") << "no block at all";
}

TEST(AppConfig, EventListsMapInPairsAndAnOddListStopsInit)
{
    auto store = KeyValueStore::InMemory();
    {
        AppConfig config;
        // Names and values alternate. A is given a1 and later a2, and the later pair wins.
        config.trackingIOEvent = {"A", "a1", "B", "b1", "A", "a2"};
        config.thinkingdatEvent = {"Level", "level_done"};
        // The capture is created before init so that it is there for the lines init logs.
        LogCapture log;
        config.init(*store);
        EXPECT_EQ(config.GetTrackingIOEvent("A"), "a2") << "a repeated name keeps its last mapping";
        EXPECT_EQ(config.GetTrackingIOEvent("B"), "b1");
        EXPECT_EQ(config.GetTrackingIOEvent("C"), std::nullopt);
        EXPECT_EQ(config.GetThinkingdatEvent("Level"), "level_done");
        EXPECT_TRUE(log.Contains(LogLevel::Info, "channelID is default"));
    }
    struct Case {
        std::vector<std::string> trackingIO;
        std::vector<std::string> thinkingdat;
        bool trackingIOFilled;
    };
    // Three entries in the first list stop init before A is mapped, although a1 follows it. With
    // an even first list and a single entry in the second, A is already mapped when init stops,
    // and L is not.
    for (const Case& c : {Case {{"A", "a1", "B"}, {"L", "l"}, false}, Case {{"A", "a1"}, {"L"}, true}}) {
        SCOPED_TRACE(c.trackingIO.size());
        AppConfig config;
        config.trackingIOEvent = c.trackingIO;
        config.thinkingdatEvent = c.thinkingdat;
        LogCapture log;
        config.init(*store);
        EXPECT_TRUE(log.Contains(LogLevel::Error, "热云事件配置长度必须是偶数!"));
        // A completed init logs the channel, so the missing line shows that init stopped before
        // that step.
        EXPECT_FALSE(log.Contains(LogLevel::Info, "channelID is"));
        EXPECT_EQ(config.GetTrackingIOEvent("A").has_value(), c.trackingIOFilled);
        EXPECT_FALSE(config.GetThinkingdatEvent("L").has_value());
    }
}

TEST(AppConfig, TheFirstChannelStaysThroughUpdates)
{
    auto store = KeyValueStore::InMemory();
    AppConfig first;
    first.channelID = "x";
    EXPECT_EQ(first.GetChannelID(*store), "x");
    AppConfig update;
    update.channelID = "y";
    // The first call put x into the store, and the stored channel wins over the y of the newer
    // config.
    EXPECT_EQ(update.GetChannelID(*store), "x");
    EXPECT_EQ(store->GetString(AppConfig::CHANNEL_ID_KEY), "x");
}

TEST(AppConfig, TheShippedFileReadsAndABrokenOneGivesDefaults)
{
    const AppConfig shipped = AppConfig::Load(SourceDir() / "assets" / "Configs" / "AppConfig.json");
    EXPECT_EQ(shipped.channelID, "default");
    // Loading leaves the placeholders in the URLs as they are; they are filled in at a later step.
    EXPECT_NE(shipped.GetLocalizedConfig("cn").configURL.find("{1}"), std::string::npos);
    EXPECT_NE(shipped.GetLocalizedConfig("en").configURL.find("${serverHost}"), std::string::npos);

    TempDir folder;
    // The unnamed stream is destroyed at the end of this statement, so the text is written out
    // before Load reads the file.
    std::ofstream(folder / "AppConfig.json") << "{ not json";
    LogCapture log;
    const AppConfig broken = AppConfig::Load(folder / "AppConfig.json");
    EXPECT_TRUE(log.Contains(LogLevel::Error, "AppConfig.json"));
    EXPECT_TRUE(broken.localizedConfigs.empty());
    EXPECT_EQ(broken.channelID, "default");
}

} // namespace
