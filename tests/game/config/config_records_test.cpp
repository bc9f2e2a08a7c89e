/*
 * Checks how config records are read from JSON, mostly by a round trip: ReadRecord builds the
 * record, JsonFieldWriter::Write turns it back into JSON, and the two documents are compared. Two
 * JSON texts hold the expected defaults, and Changed derives from them a document whose values
 * differ, so a dropped, added or crossed key shows as a difference. The later tests feed wrong
 * types and out-of-range numbers and check the logged warnings together with the values. The tests
 * share no mutable state; each LogCapture must exist before the read whose warnings it checks.
 */
#include "engine/core/log.h"
#include "game/config/game_config_group.h"
#include "game/config/idiom_config.h"
#include "game/util/json_fields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace {

// Every key of a record and its default, as a document that omits the key must read it.
const char* const kIdiomDefaults = R"({
    "userLabel": "UserA", "labelRatio": 100, "adLoadInterval": 4,
    "preloadAdBeforeShow": false, "preloadAdAfterClose": false, "preloadBeforeCheck": false,
    "openErrorReport": false, "openDataTracker": false, "openDataTrackerBase": false,
    "openThinkingDataTracker": false, "openManualADLoad": false,
    "atadInfoParameters": [], "showAtadInfoParameters": false,
    "redPacketConfig": {
        "isOpenRedEnvelope": false, "isOpenPhoneWheel": false, "redPacketServerUrl": [], "debugOn": false,
        "isForceOpenRed": true, "isADSuccessCountTime": false, "getRedPacketSuccessInterval": 50,
        "getRedPacketFailInterval": 30, "getRedPacketWaitInterval": 20, "firstRedPacketInterval": 15,
        "redPacketCloseEventNum": 3, "redPacketOpenEventNum": 5, "isAbroad": false,
        "fakerPacketName": "", "showGetEffect": false
    },
    "adConfigs": [], "thresholdInterval": 98, "probabilityInterval": 0.5,
    "cpThresholdLevelIntervalMax": 3, "cpThresholdLevelIntervalMin": 1, "cpLevelAdBubble": 3,
    "rewardADTipsCount": 5, "isOpenWheel": true, "isOpenOther": false, "serverURL": [],
    "openCommentPromptPercent": 0, "OpenRedTimes": 5, "MaxLives": 5, "LevelFill": 100, "CommentPrompt": 0,
    "OpenPreloadADIngoreReady": false, "Release": true, "NoMuteAD": false, "OnApplicationFocusMute": false,
    "backVolume": 0, "musicVolume": 0.75, "songTypeNames": [],
    "enableReenterAd": true, "everyLevelADLimit": 5, "enableSplash": true, "splashAdID": "",
    "cpLevelInterval": 3, "isOpenOnline": false, "isOpenRank": false, "isOpenExam": false,
    "isOpenRedEnvelope": false, "isOpenLog": false, "nativeId": "", "successRedPacketInterval": 50,
    "failedRedPacketInterval": 30, "MaxCashLimit": 30, "RedTipsInterval": 10, "isADSuccessCountTime": false,
    "preloadADIngoreReady": false, "firstRedPacketInterval": 15
})";

// The optional adID is absent on purpose: an unset one is not written out, so listing it here
// would fail the comparison. The defaults test checks its absence through has_value() instead.
const char* const kAdDefaults = R"({
    "enableInterstitial": false, "enableReward": false, "enableBanner": false, "enableNative": false,
    "enableSplash": false, "enableReenterAd": true, "appID": "", "appKey": "", "rewardID": "",
    "interstitialID": "", "bannerID": "", "nativeID": "", "splashID": "", "debug": false, "loadTimeout": 0,
    "enableErrorReport": false, "reportInterval": 60, "isIgnoreReady": false, "isIgnoreBusy": false,
    "trackingRevenue": false, "testDevices": "", "extraInfo": "", "atadInfoParameters": [],
    "showAtadInfoParameters": false
})";

/// Checks every key of `expected` against `actual`, and that `actual` has no key more.
void ExpectSameKeysAndValues(const nlohmann::json& expected, const nlohmann::json& actual, const std::string& where)
{
    // The ASSERT below leaves only the current call when a key is missing, so the caller still
    // goes on with its other keys. It also guards actual[key], since operator[] on a const json
    // must not be given an absent key.
    for (const auto& [key, value] : expected.items()) {
        // The prefix grows with each level of recursion, so a failure inside the nested object is
        // reported as, say, redPacketConfig.debugOn.
        SCOPED_TRACE(where + key);
        ASSERT_TRUE(actual.contains(key)) << "the record has no key " << key;
        // Objects are compared key by key so that a failure names the inner key. Arrays and plain
        // values are compared whole.
        if (value.is_object())
            ExpectSameKeysAndValues(value, actual[key], where + key + ".");
        else
            EXPECT_EQ(actual[key], value);
    }
    // The loop above cannot see a key that only the record has. This pass catches a field that was
    // added to a record without adding its default to the texts above.
    for (const auto& [key, value] : actual.items())
        EXPECT_TRUE(expected.contains(key)) << where << key << " is not a key of the record";
}

/// A value of the same JSON type as `value` that differs from it.
nlohmann::json Changed(const nlohmann::json& value)
{
    // A boolean has just one other value, so flipping it is the only change possible.
    if (value.is_boolean())
        return !value.get<bool>();
    // Must come before the is_number() test, which is true for floats as well. The step of 0.25
    // keeps the fractional defaults in range, 0.5 becoming 0.75 and 0.75 becoming 1.0, and these
    // values are exact in a float, so they come back unchanged.
    if (value.is_number_float())
        return value.get<double>() + 0.25;
    // Whole numbers move by 7, so MaxLives goes from 5 to 12, still accepted. A labelRatio of 100
    // becomes 107 and a backVolume written as 0 becomes 7, both beyond their ranges, which is why
    // the caller sets those two itself.
    if (value.is_number())
        return value.get<int>() + 7;
    if (value.is_string())
        return value.get<std::string>() + "x";
    // One string fits the lists of strings. Lists of objects, adConfigs and serverURL, cannot hold
    // it, and the caller replaces them with entries of the right shape.
    if (value.is_array())
        return nlohmann::json::array({"changed"});
    // What is left is an object. Each child is changed in turn, so the nested record keeps its set
    // of keys while none of its values stays at the default.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, child] : value.items())
        object[key] = Changed(child);
    return object;
}

// An empty object makes each field fall back to its default. Writing the record out again then
// exposes the defaults under their JSON names, which is what the two texts are compared with.
TEST(ConfigRecords, AnEmptyDocumentReadsEveryDefault)
{
    const nlohmann::json read = JsonFieldWriter::Write(ReadRecord<IdiomConfig>(nlohmann::json::object(), "test"));
    ExpectSameKeysAndValues(nlohmann::json::parse(kIdiomDefaults), read, "");

    const nlohmann::json ad = JsonFieldWriter::Write(ReadRecord<AdConfig>(nlohmann::json::object(), "test"));
    ExpectSameKeysAndValues(nlohmann::json::parse(kAdDefaults), ad, "adConfigs[0].");
    EXPECT_FALSE(ReadRecord<AdConfig>(nlohmann::json::object(), "test").adID.has_value());
    // Uses a record built without any JSON: its loadTimeout is 0, and the check must answer false
    // for that.
    EXPECT_FALSE(AdConfig {}.checkLoadTimeout());
}

// Switches that are on are mixed with ones left out of the document, so an accessor that returns
// its neighbour's field gives the wrong answer. For example, preloadAdBeforeShow is true while
// preloadAdAfterClose stays at its default of false.
TEST(ConfigRecords, TheCommonSwitchesReadTheirFields)
{
    IdiomConfig record = ReadRecord<IdiomConfig>(nlohmann::json::parse(R"({"userLabel": "B", "labelRatio": 30,
        "adLoadInterval": 0, "preloadAdBeforeShow": true, "preloadBeforeCheck": true, "openErrorReport": true,
        "openDataTrackerBase": true, "openManualADLoad": true, "atadInfoParameters": ["revenue"]})"),
        "test");
    // Reading through the base reference tests the IGameConfig accessors, not the fields of
    // IdiomConfig directly.
    const IGameConfig& common = record;
    EXPECT_EQ(common.getUserLabel(), "B");
    EXPECT_EQ(common.getLabelRatio(), 30);
    // A 0 in the document is a real value and must not be mistaken for a missing key, which would
    // give the default of 4.
    EXPECT_EQ(common.getAdLoadInterval(), 0);
    EXPECT_TRUE(common.shouldPreloadAdBeforeShow());
    EXPECT_FALSE(common.shouldPreloadAdAfterClose());
    EXPECT_TRUE(common.shouldPreLoadBeforeCheck());
    EXPECT_TRUE(common.shouldOpenErrorReport());
    EXPECT_FALSE(common.shouldOpenDataTracker());
    EXPECT_TRUE(common.shouldOpenDataTrackerBase());
    EXPECT_FALSE(common.shouldOpenThinkingDataTracker());
    EXPECT_TRUE(common.shouldOpenADManualLoad());
    EXPECT_FALSE(common.getShowAtadInfoParameters());
    EXPECT_EQ(common.getAtadInfoParameters(), std::vector<std::string> {"revenue"});
}

TEST(ConfigRecords, EveryKeyIsReadIntoAFieldOfItsOwn)
{
    // Each key changed at once: a key read into the wrong field, or two keys sharing one,
    // shows as a value that does not come back.
    nlohmann::json document = Changed(nlohmann::json::parse(kIdiomDefaults));
    nlohmann::json ad = Changed(nlohmann::json::parse(kAdDefaults));
    // Only the first ad entry carries an adID. Together with the second entry, which has none,
    // this proves that the key comes back when set and stays out when unset.
    ad["adID"] = "uparpu";
    document["adConfigs"] = nlohmann::json::array({ad, nlohmann::json::parse(kAdDefaults)});
    // The second group is empty and must survive the round trip as an empty group, not vanish from
    // the list.
    document["serverURL"] = nlohmann::json::parse(R"([{"urls": ["http://a/", "http://b/"]}, {"urls": []}])");
    document["labelRatio"] = 60; // changed, and still inside its range
    // The default is written as the integer 0, so Changed made it 7, which would be clamped to 1
    // and not come back.
    document["backVolume"] = 0.25;

    // Whole documents are compared, so missing keys, extra keys and the order of array entries all
    // count. JSON numbers compare by value, so 105 equals 105.0 if a field stores the number as a
    // float.
    const nlohmann::json read = JsonFieldWriter::Write(ReadRecord<IdiomConfig>(document, "test"));
    EXPECT_EQ(read, document);
}

// A value of the wrong type costs only that value: the rest of the record is still read, and the
// warning names both the document and the key.
TEST(ConfigRecords, ValuesOfTheWrongTypeKeepTheDefaultWithAWarning)
{
    struct Case {
        const char* document;
        const char* warnsAbout;
    };
    // Each row damages one key and names the path the warning must contain, down to the array
    // index. A fraction is refused for an integer field, and 0 is not accepted as a boolean.
    for (const Case& c : {Case {R"({"MaxLives": "7"})", "MaxLives"}, Case {R"({"MaxLives": 2.5})", "MaxLives"},
             Case {R"({"Release": 0})", "Release"}, Case {R"({"musicVolume": "loud"})", "musicVolume"},
             Case {R"({"serverURL": {"urls": ["http://a/"]}})", "serverURL"},
             Case {R"({"redPacketConfig": [true]})", "redPacketConfig"},
             Case {R"({"redPacketConfig": {"redPacketServerUrl": ["http://a/", 5]}})", "redPacketServerUrl[1]"},
             Case {R"({"adConfigs": [7]})", "adConfigs[0]"}}) {
        SCOPED_TRACE(c.document);
        // A fresh capture per row keeps the warning of an earlier row from satisfying the checks
        // of this one.
        LogCapture log;
        const IdiomConfig record = ReadRecord<IdiomConfig>(nlohmann::json::parse(c.document), "GameConfig.json configs[0]");
        const IdiomConfig defaults;
        // The same five fields are checked in every row, not just the damaged one, so damage to
        // one key must not spill over into another.
        EXPECT_EQ(record.MaxLives, defaults.MaxLives);
        EXPECT_EQ(record.Release, defaults.Release);
        EXPECT_FLOAT_EQ(record.musicVolume, defaults.musicVolume);
        EXPECT_TRUE(record.serverURL.empty());
        EXPECT_TRUE(record.adConfigs.empty());
        EXPECT_TRUE(log.Contains(LogLevel::Warning, c.warnsAbout));
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "GameConfig.json configs[0]"));
    }
    const IdiomConfig kept = ReadRecord<IdiomConfig>(
        nlohmann::json::parse(R"({"redPacketConfig": {"redPacketServerUrl": ["http://a/", 5]}, "MaxLives": 7.0, "NoMuteAD": null})"),
        "test");
    EXPECT_EQ(kept.redPacketConfig.redPacketServerUrl, std::vector<std::string> {"http://a/"});
    EXPECT_EQ(kept.MaxLives, 7) << "a whole number written as 7.0 is still 7";
    EXPECT_FALSE(kept.NoMuteAD);
}

// Some keys are clamped to the nearest end of their range and others go back to their default;
// either way a corrected value gives exactly one warning and an accepted one gives none.
TEST(ConfigRecords, NumericTunablesOutsideTheirRangeAreClampedOrIgnoredWithOneWarning)
{
    struct Case {
        const char* key;
        double value;
        double expected;
        bool warns;
    };
    // MaxLives accepts 1 to 99 and falls back to its default of 5 outside that, so 100 reads as 5,
    // not 99. The volumes and ratios are clamped instead: a musicVolume of 7.5 becomes 1 and -2
    // becomes 0. The rows at 1, 99 and labelRatio 0 show that the ends themselves are accepted.
    const Case cases[] = {
        {"MaxLives", -3, 5, true}, {"MaxLives", 0, 5, true}, {"MaxLives", 1, 1, false}, {"MaxLives", 99, 99, false},
        {"MaxLives", 100, 5, true},
        {"musicVolume", 7.5, 1, true}, {"musicVolume", -2, 0, true}, {"musicVolume", 0.3, 0.3, false},
        {"musicVolume", 1e300, 0.75, true}, // beyond a float: the default stays
        {"backVolume", 7.5, 1, true}, {"backVolume", -2, 0, true}, {"backVolume", 0.2, 0.2, false},
        {"probabilityInterval", 1.5, 1, true}, {"probabilityInterval", -0.1, 0, true},
        {"probabilityInterval", 0.8, 0.8, false},
        {"thresholdInterval", -5, 0, true}, {"thresholdInterval", 1e6, 1e6, false},
        {"labelRatio", 150, 100, true}, {"labelRatio", -20, 0, true}, {"labelRatio", 0, 0, false},
        {"CommentPrompt", -7, -7, false}, // 0 or less switches the prompt off
        {"CommentPrompt", 2147483647, 2147483647, false},
        {"LevelFill", -2147483648.0, -2147483648.0, false},
    };
    // Looks a field up by its JSON key so that one loop can serve the whole table. A key added to
    // the table needs an entry here too.
    const auto read = [](const IdiomConfig& record, std::string_view key) -> double {
        const std::pair<std::string_view, double> fields[] = {{"MaxLives", record.MaxLives},
            {"musicVolume", record.musicVolume}, {"backVolume", record.backVolume},
            {"probabilityInterval", record.probabilityInterval}, {"thresholdInterval", record.thresholdInterval},
            {"labelRatio", record.labelRatio}, {"CommentPrompt", record.CommentPrompt}, {"LevelFill", record.LevelFill}};
        for (const auto& [name, value] : fields) {
            if (name == key)
                return value;
        }
        // A key missing from the list fails the test even where the expected value happens to be
        // 0, the value returned here.
        ADD_FAILURE() << "no field " << key;
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.value);
        nlohmann::json document = nlohmann::json::object();
        if (c.value == static_cast<double>(static_cast<long long>(c.value)))
            document[c.key] = static_cast<long long>(c.value);
        else
            document[c.key] = c.value;
        // Inside a config document, as the loader reads it.
        const nlohmann::json group = {{"configs", nlohmann::json::array({document})}};
        // The document holds a single key, so any warning captured from here on is about that key,
        // and the exact count below catches a value reported twice.
        LogCapture log;
        const GameConfigGroup<IdiomConfig> parsed = ReadRecord<GameConfigGroup<IdiomConfig>>(group, "GameConfig.json");
        ASSERT_EQ(parsed.configs.size(), 1U);
        // Both sides are narrowed to float first, because a field that stores 0.3 as a float does
        // not equal the double 0.3.
        EXPECT_FLOAT_EQ(static_cast<float>(read(parsed.configs[0], c.key)), static_cast<float>(c.expected));
        EXPECT_EQ(log.Count(LogLevel::Warning), c.warns ? 1U : 0U);
        if (c.warns) {
            EXPECT_TRUE(log.Contains(LogLevel::Warning, std::string("GameConfig.json.configs[0].") + c.key));
        }
    }
    // Every range is one the record's own defaults fall in.
    const nlohmann::json defaults = JsonFieldWriter::Write(IdiomConfig {});
    // A default outside its own range would be corrected as soon as a file spelled it out. The
    // lookup uses at(), which throws for an unknown name, so a range whose key is no top-level key
    // of the record fails the test as well.
    for (const FieldRange& range : IdiomConfig::kRanges) {
        SCOPED_TRACE(range.key);
        const double value = defaults.at(std::string(range.key)).get<double>();
        EXPECT_GE(value, range.low);
        EXPECT_LE(value, range.high);
    }
}

} // namespace
