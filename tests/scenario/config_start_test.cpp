// A fresh game starts against the reference server: the loading screen's config phase, the
// served config in force (its globals, its game server), the home panel, a level.

#include "engine/runtime/engine.h"
#include "game/config/game_config_manager.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/load_manager.h"
#include "game/shell/main_scene.h"
#include "game/shell/scenes_manager.h"
#include "game/util/json_fields.h"
#include "server/config_routes.h"
#include "server/reference_server.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

nlohmann::json ReadJson(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
}

TEST(ConfigStart, AFreshGameRunsOnTheServedConfig)
{
    ServerOptions serverOptions;
    serverOptions.port = 0;
    serverOptions.config = SourceDir() / "server" / "data" / "GameConfig.json";
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(serverOptions);
    ASSERT_TRUE(server.Ok()) << server.GetError().message;
    ASSERT_TRUE(AddStandardModules(**server).Ok());
    ASSERT_TRUE((*server)->Start().Ok());
    const std::string origin = (*server)->Origin();

    TestGame::Options options;
    options.enterMainScene = false;
    options.settings.Set("serverHost", origin);
    options.settings.Set("appVersion", "1.0.0");
    // Built-in levels, so this test sees the config phase alone; the start-up with server levels
    // and its song phases is the server-levels scenario.
    options.settings.Set("Release", "false");
    options.settings.Set("systemLanguage", "zh-Hans");
    TestGame game(options);
    Game& shell = game.GetGame();
    ASSERT_NE(shell.Loading(), nullptr);
    std::vector<LoadingType> phasesShown;
    Subscription shown = shell.Loading()->OnShown([&] { phasesShown.push_back(shell.Loading()->CurType()); });

    game.EnterMainScene(); // through the launch scene's consent and play buttons, until a config is in force
    EXPECT_EQ(phasesShown, std::vector<LoadingType> {LoadingType::ConfigLoad});
    EXPECT_TRUE(shell.Loading()->Closed()) << "built-in levels: the screen closes with the config phase";
    EXPECT_TRUE(shell.Constants().isConfigLoad);
    ASSERT_TRUE(GameConfigHelper::IsRemoteConfigLoaded()) << "the first request got the served document";
    EXPECT_EQ(ConfigRoutes::FetchCount((*server)->Database(), "1.0.0"), 1);

    // The bucket the game stored is a record of the served document, and its values are the
    // globals in force.
    const nlohmann::json served = ReadJson(serverOptions.config);
    const std::string label = game.GetEngine().Store().GetString("userLabel");
    const IdiomConfig* record = nullptr;
    std::vector<IdiomConfig> records;
    for (const auto& entry : served["configs"])
        records.push_back(ReadRecord<IdiomConfig>(entry, "served"));
    for (const IdiomConfig& candidate : records)
        record = candidate.userLabel == label ? &candidate : record;
    ASSERT_NE(record, nullptr) << "stored label " << label;
    const IdiomConfig shipped = ReadRecord<IdiomConfig>(
        ReadJson(SourceDir() / "assets" / "Configs" / "GameConfig" / "GameConfig.json")["configs"][0], "shipped");
    ASSERT_NE(record->CommentPrompt, shipped.CommentPrompt) << "the served and shipped copies must differ to tell them apart";

    const GameplayConstants& constants = shell.Constants();
    EXPECT_TRUE(record->Release) << "the served document plays server levels";
    EXPECT_FALSE(constants.Release) << "the Release setting of this run overrides it";
    EXPECT_EQ(constants.MaxLives, record->MaxLives);
    EXPECT_EQ(constants.CommentPrompt, record->CommentPrompt);
    EXPECT_EQ(constants.isOpenWheel, record->isOpenWheel);
    EXPECT_EQ(constants.isOpenOther, record->isOpenOther);
    EXPECT_EQ(constants.LevelFill, record->LevelFill);
    EXPECT_EQ(constants.isOpenRedEnvelope, record->redPacketConfig.isOpenRedEnvelope);
    EXPECT_FLOAT_EQ(constants.thresholdInterval, record->thresholdInterval);
    EXPECT_FLOAT_EQ(constants.probabilityInterval, record->probabilityInterval);
    EXPECT_EQ(constants.OpenPreloadADIngoreReady, record->OpenPreloadADIngoreReady);
    EXPECT_FLOAT_EQ(constants.backVolume, record->backVolume);
    EXPECT_FLOAT_EQ(constants.musicVolume, record->musicVolume);
    EXPECT_EQ(shell.Config().GameServerUrl(), origin + "/redpacket") << "the served document names this server";

    // The home panel is usable and opens a level.
    ScenesManager& scenes = shell.Scenes();
    ASSERT_NE(scenes.GetMainScene(), nullptr);
    EXPECT_TRUE(scenes.GetMainScene()->StartUsable());
    ASSERT_TRUE(game.Tap("Panels/MainScene/HomePanel/startFillGame").Ok());
    EXPECT_TRUE(scenes.LevelPanelOpen());
}

} // namespace
