/*
 * Runs the config manager inside a whole TestGame and checks what a config record changes in the
 * game: the gameplay constants, the stored values, the server URL, the login and the start of ads.
 * Startup is observed through the constants and the store; after that the tests pass records of
 * their own to LoadHandler, OnConfigLoaded and OnThirdCofigLoad. The fixture's fake server and ad
 * hook only record calls, so tests clear those records before the step they measure. The Release
 * test builds games of its own, because the setting has to be in the options before the game is
 * constructed.
 */
#include "game/config/game_config_manager.h"

#include "engine/core/log.h"
#include "game/net/game_server_client.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/load_manager.h"
#include "game/shell/main.h"
#include "game/util/json_fields.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

/// Records what the game asks of its game server.
class RecordingGameServer final : public GameServerClient {
public:
    // Keeps only the type name; the request itself is owned by this call and destroyed when it
    // returns.
    void SendMessage(std::unique_ptr<CGData> request) override { sent.push_back(request->TypeName()); }
    void SetUrl(std::string_view baseUrl) override { urls.emplace_back(baseUrl); }
    // The handler is dropped and an empty subscription returned, so this server never answers and
    // a login gets no further than its request.
    Subscription AddHandler(std::string_view, Handler) override { return {}; }

    std::vector<std::string> sent;
    std::vector<std::string> urls;
};

// The smallest request the login can send. Its type name is what the tests look for in the
// server's sent list.
struct LoginRequest final : CGData {
    [[nodiscard]] std::string TypeName() const override { return "CGData_Song_Get_User"; }
    [[nodiscard]] nlohmann::ordered_json ToJson() const override { return nlohmann::ordered_json::object(); }
};

/// A game whose remote config cannot be reached (nothing listens on the port), so the shipped
/// copy is in force, with a recording game server connected to the config and the login.
class GameConfigTest : public testing::Test {
protected:
    // Static because it supplies the initializer of the game member, before the fixture is fully
    // constructed.
    static TestGame::Options Options()
    {
        TestGame::Options options;
        options.settings.Set("serverHost", "http://127.0.0.1:1");
        options.settings.Set("appVersion", "1.0.0");
        options.builtInLevels = false; // the config's own Release value is under test
        return options;
    }

    // Runs after the members are constructed, so the server exists when its address is handed
    // over. The ad hook notes the number of entries per start, which lets a test tell how often
    // ads were started and with how many entries.
    void SetUp() override
    {
        GameConfigManager::Seams seams;
        seams.gameServer = &server;
        seams.initAd = [this](const std::vector<AdConfig>& entries, const IGameConfig&) { adStarts.push_back(entries.size()); };
        manager().Connect(std::move(seams));
        game.GetGame().GetMain().ConnectGameServer(server, [] { return std::make_unique<LoginRequest>(); });
    }

    GameConfigManager& manager() { return game.GetGame().Config(); }
    GameplayConstants& constants() { return game.GetGame().Constants(); }

    TestGame game {Options()};
    RecordingGameServer server;
    std::vector<std::size_t> adStarts;
};

// Calls the failure handler directly, as if a later copy had failed to load. The capture starts
// after startup, so only the messages of this call are checked.
TEST_F(GameConfigTest, ABadRemoteCopyWhileTheShippedOneIsInForceIsNotReportedAsNoConfig)
{
    ASSERT_TRUE(manager().Loader().ConfigLoaded());
    LogCapture log;
    manager().OnConfigLoadedFaild();
    EXPECT_FALSE(log.Contains(LogLevel::Info, "no config yet"));
}

// The expected values are read from the shipped file itself, so editing that file does not break
// the test unless the game fails to apply the edit.
TEST_F(GameConfigTest, TheShippedCopyIsAppliedAndTheLoadingScreenComesDown)
{
    const nlohmann::json document
        = nlohmann::json::parse(std::ifstream(SourceDir() / "assets" / "Configs" / "GameConfig" / "GameConfig.json"));
    const IdiomConfig shipped = ReadRecord<IdiomConfig>(document["configs"][0], "shipped");
    EXPECT_TRUE(constants().isConfigLoad);
    ASSERT_NE(game.GetGame().Loading(), nullptr);
    EXPECT_EQ(constants().Release, shipped.Release);
    // The screen is closed exactly when Release is false, so this check holds whichever value the
    // shipped file has.
    EXPECT_EQ(game.GetGame().Loading()->Closed(), !shipped.Release)
        << "built-in levels close the screen with the config phase; server levels keep it for the first song";
    EXPECT_EQ(constants().isOpenWheel, shipped.isOpenWheel);
    EXPECT_EQ(constants().LevelFill, shipped.LevelFill);
    EXPECT_FLOAT_EQ(constants().probabilityInterval, shipped.probabilityInterval);
    EXPECT_EQ(manager().GameServerUrl(), "http://127.0.0.1:1/redpacket") << "${serverHost} comes from the settings";
    EXPECT_EQ(game.GetEngine().Store().GetString("userLabel"), shipped.userLabel);
    EXPECT_EQ(game.GetEngine().Store().GetString(AppConfig::CHANNEL_ID_KEY), "default");
}

TEST_F(GameConfigTest, ApplyingARecordSetsTheGlobalsPicksAServerAndLogsIn)
{
    IdiomConfig record;
    record.Release = true;
    record.MaxLives = 8;
    record.CommentPrompt = 4;
    record.isOpenWheel = true;
    record.isOpenOther = true;
    record.LevelFill = 60;
    record.redPacketConfig.isOpenRedEnvelope = true;
    record.thresholdInterval = 50;
    record.probabilityInterval = 0.25F;
    record.OpenPreloadADIngoreReady = true;
    record.backVolume = 0.1F;
    record.musicVolume = 0.5F;
    record.NoMuteAD = true;
    record.OnApplicationFocusMute = true;
    // The first group mixes two web URLs with an ftp one, and the second group has a perfectly
    // usable URL. Neither the ftp URL nor the second group's may ever be chosen.
    record.serverURL = {ServerGroup {{"http://a.example/1", "ftp://a.example/2", "https://a.example/3"}},
        ServerGroup {{"http://b.example/"}}};
    float thresholdSeenByAdPolicy = 0;
    GameConfigManager::Seams policy;
    // Reads the constant at the moment the hook is called, which makes the order of steps inside
    // LoadHandler visible afterwards.
    policy.updateCpLevelInterval = [&] { thresholdSeenByAdPolicy = constants().thresholdInterval; };
    // Only one hook is set this time. The checks on the server below still rely on the one
    // connected in SetUp, so this second Connect must not drop it.
    manager().Connect(std::move(policy));
    const float thresholdBefore = constants().thresholdInterval;
    // Clears what connecting may have recorded, so the lists hold only what LoadHandler causes.
    server.sent.clear();
    server.urls.clear();

    LogCapture log;
    manager().LoadHandler(record);
    EXPECT_TRUE(constants().Release);
    EXPECT_EQ(constants().MaxLives, 8);
    EXPECT_EQ(constants().CommentPrompt, 4);
    EXPECT_TRUE(constants().isOpenWheel);
    EXPECT_TRUE(constants().isOpenOther);
    EXPECT_EQ(constants().LevelFill, 60);
    EXPECT_TRUE(constants().isOpenRedEnvelope);
    EXPECT_FLOAT_EQ(constants().thresholdInterval, 50);
    EXPECT_FLOAT_EQ(thresholdSeenByAdPolicy, thresholdBefore) << "the ad policy runs before the threshold changes";
    EXPECT_FLOAT_EQ(constants().probabilityInterval, 0.25F);
    EXPECT_TRUE(constants().OpenPreloadADIngoreReady);
    EXPECT_FLOAT_EQ(constants().backVolume, 0.1F);
    EXPECT_FLOAT_EQ(constants().musicVolume, 0.5F);
    EXPECT_TRUE(game.GetGame().Switches().NoMuteAD);
    EXPECT_TRUE(game.GetGame().Switches().OnApplicationFocusMute);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "ftp://a.example/2"));
    EXPECT_EQ(server.sent, std::vector<std::string> {"CGData_Song_Get_User"}) << "the login starts at once";

    // The choice is random, so one call proves little. With 41 calls in all and even odds, the
    // chance of missing one of the two URLs is about one in a trillion, while a forbidden one
    // would very likely turn up.
    std::set<std::string> chosen(server.urls.begin(), server.urls.end());
    for (int i = 0; i < 40; ++i)
        manager().LoadHandler(record);
    chosen.insert(server.urls.begin(), server.urls.end());
    EXPECT_EQ(chosen, (std::set<std::string> {"http://a.example/1", "https://a.example/3"}))
        << "only http(s) URLs of the first group, drawn at random";
}

// A record that lacks a server URL or ad entries is still applied; the missing part is skipped and
// what was in force stays.
TEST_F(GameConfigTest, PartsARecordCannotSupplyAreSkippedWithAWarning)
{
    const std::string inForce = manager().GameServerUrl();
    struct Case {
        const char* name;
        std::vector<ServerGroup> groups;
    };
    // The second row has a usable URL in its second group, which must not be used as a fallback
    // for the empty first one. In the third row neither a file URL nor a bare word counts as a web
    // address.
    for (const Case& c : {Case {"no server groups", {}}, Case {"an empty first group", {ServerGroup {}, ServerGroup {{"http://b/"}}}},
             Case {"no web URL", {ServerGroup {{"file:///etc/passwd", "redpacket"}}}}}) {
        SCOPED_TRACE(c.name);
        IdiomConfig record;
        record.serverURL = c.groups;
        server.urls.clear();
        LogCapture log;
        manager().OnConfigLoaded(record);
        EXPECT_TRUE(server.urls.empty());
        EXPECT_EQ(manager().GameServerUrl(), inForce);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "the server URL in force stays"));
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "no ad entries"));
    }
    EXPECT_TRUE(adStarts.empty()) << "ads are not started without entries";

    IdiomConfig withAds;
    withAds.adConfigs.resize(2);
    manager().OnConfigLoaded(withAds);
    // The braces build a list with one element of value 2: a single start with two entries. A
    // restart by the remote record would make it {2, 2}.
    EXPECT_EQ(adStarts, std::vector<std::size_t> {2});
    manager().OnThirdCofigLoad(withAds);
    EXPECT_EQ(adStarts, std::vector<std::size_t> {2}) << "the remote record does not restart the ads";
}

TEST(GameConfigRelease, TheReleaseSettingOverridesEveryRecord)
{
    struct Case {
        const char* setting; // nullptr: not set
        bool recordRelease;
        bool expected;
    };
    // A readable setting wins over the record in both directions. Without one, or with a word that
    // is no boolean, the record's own value passes through, as "maybe" shows.
    for (const Case& c : {Case {"false", true, false}, Case {"0", true, false}, Case {"true", false, true},
             Case {nullptr, true, true}, Case {nullptr, false, false}, Case {"maybe", true, true}}) {
        SCOPED_TRACE(c.setting ? c.setting : "(not set)");
        TestGame::Options options;
        options.settings.Set("serverHost", "http://127.0.0.1:1");
        options.builtInLevels = false;
        // A null row leaves the key out altogether, which is not the same case as setting it to an
        // empty text.
        if (c.setting)
            options.settings.Set("Release", c.setting);
        TestGame game(options);
        IdiomConfig record;
        record.Release = c.recordRelease;
        game.GetGame().Config().LoadHandler(record);
        EXPECT_EQ(game.GetGame().Constants().Release, c.expected);
    }
}

} // namespace
