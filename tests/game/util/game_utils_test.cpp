/*
 * Checks the identity helpers, text helpers and phone-side wrappers of the game against in-memory
 * or temporary stores, hand-set clocks, seeded random sources and fake bridges. The identity tests
 * call a getter twice or over a prepared store, then compare the returned id with what the store
 * holds, since the stored value is what carries an id from one call or run to the next. The
 * wrapper tests read a bridge through static calls while a log capture listens, so both the
 * returned text and the logged lines are checked. Each test builds its own store, bridge and
 * capture, so none depends on another having run.
 */
#include "game/util/game_utils.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/platform/platform_bridge.h"
#include "engine/storage/key_value_store.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <stdexcept>

namespace {

/// A phone side whose identifier calls fail, as with a missing permission.
class FailingBridge final : public PlatformBridge {
public:
    [[nodiscard]] std::string GetAndroidID() override { throw std::runtime_error("no permission"); }
    [[nodiscard]] std::string GetIMEI() override { throw std::runtime_error("no permission"); }
    [[nodiscard]] std::string GetOAID() override { throw std::runtime_error("no method"); }
    void ShowCommentPrompt() override { throw std::runtime_error("no activity"); }
    void OpenWebView(std::string_view, std::string_view) override { }
    void AVAudioSession(bool) override { }
};

TEST(GameUtils, TheInstallationIdIsMadeOnceAndSurvivesARestart)
{
    // The inner scope destroys the first store before the same file is opened again, so the second
    // read must come from disk.
    TempDir folder;
    ManualWallClock clock;
    Random random(3);
    std::string first;
    {
        auto store = KeyValueStore::Open(folder / "store.db");
        ASSERT_TRUE(store.Ok());
        first = GameUtils::GetUDID(**store, clock, random);
        EXPECT_EQ(GameUtils::GetUDID(**store, clock, random), first);
    }
    // A GUID of 36 lower-case characters, "-", and the 13-digit milliseconds of its making.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}-[0-9]{13}")))
        << first;
    // The manual clock is not moved during the test, so reading it now still gives the
    // milliseconds used when the id was made.
    EXPECT_TRUE(first.ends_with("-" + std::to_string(GameUtils::CurrentTimeMillis(clock))));

    auto reopened = KeyValueStore::Open(folder / "store.db");
    ASSERT_TRUE(reopened.Ok());
    // A different seed matters here: an id wrongly made anew would get another GUID and fail the
    // comparison, while seed 3 could repeat the first one.
    Random otherRandom(99);
    EXPECT_EQ(GameUtils::GetUDID(**reopened, clock, otherRandom), first);
}

TEST(GameUtils, AStoredInstallationIdOfAnotherFormIsMadeAnew)
{
    const std::string guid = "0f1e2d3c-4b5a-4978-8877-665544332211";
    struct Case {
        std::string stored;
        bool kept;
    };
    // Upper-case hex and a one-digit suffix are kept, so the accepted form is wider than what is
    // generated. A 20-digit suffix, a letter among the digits, a last group of 11 characters and
    // even a single trailing newline each lead to a new id.
    for (const Case& c : {Case {guid + "-1767225600000", true}, Case {"0F1E2D3C-4B5A-4978-8877-665544332211-7", true},
             Case {"", false}, Case {guid + "-1767225600000\r\ndeviceudid: someone-else", false},
             Case {guid + "-1767225600000\n", false}, Case {std::string(300, 'a'), false}, Case {guid, false},
             Case {guid + "-", false}, Case {guid + "-12345678901234567890", false}, Case {guid + "-12a4", false},
             Case {"0f1e2d3c-4b5a-4978-8877-66554433221-1767225600000", false},
             Case {"0f1e2d3c+4b5a-4978-8877-665544332211-1767225600000", false}}) {
        SCOPED_TRACE(testing::PrintToString(c.stored));
        auto store = KeyValueStore::InMemory();
        store->SetString(GameUtils::CommonUtils_UDID, c.stored);
        ManualWallClock clock;
        Random random(3);
        // A fresh capture for each case keeps one case's warning from counting for the next.
        LogCapture log;
        const std::string id = GameUtils::GetUDID(*store, clock, random);
        EXPECT_EQ(id == c.stored, c.kept);
        EXPECT_TRUE(GameUtils::IsUDID(id)) << id;
        EXPECT_EQ(store->GetString(GameUtils::CommonUtils_UDID), id);
        // An empty value is replaced without a warning, like a first start; only non-empty text of
        // the wrong form is reported.
        EXPECT_EQ(log.Contains(LogLevel::Warning, "is not an installation id"), !c.kept && !c.stored.empty());
    }
}

TEST(GameUtils, TheAccountIsTheAndroidIdElseOneKeptGuid)
{
    auto store = KeyValueStore::InMemory();
    Random random(5);
    RecordingPlatformBridge bridge;

    const std::string kept = GameUtils::GetAccount(*store, bridge, random);
    EXPECT_TRUE(std::regex_match(kept, std::regex("[0-9a-f]{32}"))) << kept;
    EXPECT_EQ(GameUtils::GetAccount(*store, bridge, random), kept);

    // The phone's id wins as soon as there is one, yet the GUID made earlier stays in the store
    // unchanged.
    bridge.androidId = "android-7";
    EXPECT_EQ(GameUtils::GetAccount(*store, bridge, random), "android-7");
    EXPECT_EQ(store->GetString(GameUtils::AccountKey), kept);
}

TEST(GameUtils, TextHelpers)
{
    EXPECT_EQ(GameUtils::DictionaryToJson({{"a", "b"}}), R"({"a": "b"})");
    EXPECT_EQ(GameUtils::DictionaryToJson({{"a", "1"}, {"c", "d"}}), R"({"a": "1","c": "d"})");
    EXPECT_EQ(GameUtils::DictionaryToJson({}), "{}");
    // Quotes, backslashes and control characters in keys or values never break the text.
    const std::string escaped = GameUtils::DictionaryToJson({{"say \"hi\"", "a\\b\nc\x01"}, {"歌", "名"}});
    EXPECT_EQ(escaped, R"({"say \"hi\"": "a\\b\nc\u0001","歌": "名"})");
    const nlohmann::json parsed = nlohmann::json::parse(escaped);
    EXPECT_EQ(parsed.at("say \"hi\""), "a\\b\nc\x01");
    EXPECT_EQ(GameUtils::Capitialize("level"), "Level");
    EXPECT_EQ(GameUtils::Capitialize(""), "");
}

TEST(GamePlugin, IdentifiersAreNeverLoggedOnlyWhetherTheyArePresent)
{
    RecordingPlatformBridge bridge;
    bridge.androidId = "a1b2c3d4e5";
    bridge.imei = "359881234567890";
    LogCapture log;

    EXPECT_EQ(GamePlugin::GetAndroidID(bridge), "a1b2c3d4e5");
    EXPECT_EQ(GamePlugin::GetIMEI(bridge), "359881234567890");
    EXPECT_EQ(GamePlugin::GetOAID(bridge), "");
    EXPECT_EQ(DeviceUtils::getDeviceIdfa(bridge), "a1b2c3d4e5");

    // The values are searched for in every captured line, whatever its level, after all four
    // getters have run.
    for (const LogCapture::Line& line : log.Lines()) {
        EXPECT_EQ(line.message.find("a1b2c3d4e5"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("359881234567890"), std::string::npos) << line.message;
    }
    EXPECT_TRUE(log.Contains(LogLevel::Info, "android id: present"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "oaid: absent"));
}

TEST(GamePlugin, AFailingPhoneCallGivesAnEmptyTextAndAnErrorLine)
{
    FailingBridge bridge;
    LogCapture log;
    EXPECT_EQ(GamePlugin::GetIMEI(bridge), "");
    EXPECT_EQ(DeviceUtils::getDeviceIdfa(bridge), "");
    // This call returns nothing to check, but an exception escaping it would fail the test; the
    // error line below shows that the failure was caught.
    GamePlugin::showCommentPrompt(bridge);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "GetIMEI: no permission"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "showCommentPrompt: no activity"));
}

} // namespace
