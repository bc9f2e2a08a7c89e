// A fresh game plays its levels from the reference server over HTTPS: login, the pool,
// the loading screen, downloaded songs, a category change, and a server that dies in the
// middle of a download and comes back.

#include "engine/audio/audio_source.h"
#include "engine/backend/headless/screen_capture.h"
#include "engine/platform/mediation_sdk.h"
#include "engine/runtime/engine.h"
#include "game/shell/game_server_watch.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/load_manager.h"
#include "game/shell/main.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/ui_manager.h"
#include "game/song/song_data_manager.h"
#include "game/song/song_manager.h"
#include "game/song/song_pool_manager.h"
#include "server/config_routes.h"
#include "server/game_server_routes.h"
#include "server/reference_server.h"
#include "tests/engine/net/test_certificate.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

const std::filesystem::path kAssets = BuildDir() / "assets";

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/// The served config document with levels from the game server switched on.
nlohmann::ordered_json ReleaseConfig()
{
    std::ifstream in(SourceDir() / "server" / "data" / "GameConfig.json");
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(in, nullptr, false);
    EXPECT_TRUE(document.is_object());
    for (auto& record : document["configs"])
        record["Release"] = true;
    return document;
}

/// The reference server in-process on 127.0.0.1 over HTTPS, with the remote config and the
/// game server; it can be stopped and made again on the same port.
class HttpsServer {
public:
    explicit HttpsServer(const TestCertificate& certificate)
        : certificate(certificate)
    {
    }

    void Start(int port = 0)
    {
        ServerOptions options;
        options.port = port;
        options.tlsCertificate = certificate.certificate;
        options.tlsKey = certificate.key;
        Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(options);
        ASSERT_TRUE(made.Ok()) << made.GetError().message;
        server = std::move(made.Value());
        Result<std::unique_ptr<ConfigRoutes>> config = ConfigRoutes::FromDocument(ReleaseConfig(), options.configPath);
        ASSERT_TRUE(config.Ok());
        server->AddModule(std::move(config.Value()));
        Result<SongCatalog> catalog = SongCatalog::Generate(kAssets / "LocalMusic");
        ASSERT_TRUE(catalog.Ok()) << catalog.GetError().message;
        GameServerRoutes::Options routesOptions;
        routesOptions.chunkBytes = 16 << 10;
        auto routes = std::make_unique<GameServerRoutes>(std::move(catalog.Value()), routesOptions);
        game = routes.get();
        server->AddModule(std::move(routes));
        Result<void> started = server->Start();
        ASSERT_TRUE(started.Ok()) << started.GetError().message;
    }
    void Stop()
    {
        game->BreakTransfers(true);
        server.reset();
        game = nullptr;
    }

    [[nodiscard]] std::string Origin() const { return server->Origin(); }
    [[nodiscard]] int Port() const { return server->Port(); }
    [[nodiscard]] GameServerRoutes& Game() { return *game; }

private:
    const TestCertificate& certificate;
    std::unique_ptr<ReferenceServer> server;
    GameServerRoutes* game = nullptr;
};

/// Files of the song cache that are not whole songs: unfinished downloads.
std::vector<std::string> PartialFiles(const std::filesystem::path& music)
{
    std::vector<std::string> partial;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(music, error)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".part") != std::string::npos)
            partial.push_back(name);
    }
    return partial;
}

class ServerLevels : public testing::Test {
protected:
    /// Saves a picture of the screen now, into $SQ_SCREENSHOT_DIR when set (for a person to look
    /// at), else beside the test's data.
    void Shot(const std::string& name)
    {
        if (!capture) {
            Result<std::unique_ptr<ScreenCapture>> made = ScreenCapture::Create();
            ASSERT_TRUE(made.Ok()) << made.GetError().message;
            capture = std::move(made.Value());
        }
        const char* chosen = std::getenv("SQ_SCREENSHOT_DIR");
        const std::filesystem::path file = std::filesystem::path(chosen ? chosen : folder.Path().string()) / (name + ".png");
        ASSERT_TRUE(capture->Save(game->GetEngine().GetScene(), file).Ok());
        EXPECT_GT(std::filesystem::file_size(file), 1000U);
    }

    void SetUp() override
    {
        ASSERT_TRUE(certificate.Make(folder.Path()));
        server.Start();
        if (HasFatalFailure())
            return;
        Settings settings = TestGame::ShippedSettings(server.Origin());
        settings.Set("caBundle", certificate.certificate.string());
        settings.Set("Release", "true");
        TestGame::Options options;
        options.dataDir = folder / "data";
        options.runStart = false;
        options.settings = std::move(settings);
        game = std::make_unique<TestGame>(std::move(options));
    }

    Game& Shell() { return game->GetGame(); }
    GameplayConstants& Constants() { return Shell().Constants(); }
    Main& GetMain() { return Shell().GetMain(); }
    SongManager& Songs() { return Shell().Songs(); }
    bool RunUntil(const std::function<bool()>& condition, double seconds = kRealWaitSeconds)
    {
        return game->Host().RunUntil(condition, seconds);
    }
    void Tap(const std::string& path)
    {
        // A full-screen ad (the launch splash) is closed first, as a player would.
        if (Shell().Mediation().Showing()) {
            ASSERT_TRUE(RunUntil([&] { return !Shell().Mediation().Showing() || game->Tap("Ads/AdPanel/AdClose").Ok(); }));
            game->Advance(0.1);
        }
        Result<void> tapped = game->Tap(path);
        ASSERT_TRUE(tapped.Ok()) << path << ": " << tapped.GetError().message;
    }
    /// Picks the right answer and waits for the result window, then goes on to the next level.
    void PassLevel()
    {
        ASSERT_NE(Songs().View(), nullptr);
        std::string level = Songs().View()->Path();
        if (level.starts_with("Root/"))
            level.erase(0, 5);
        Tap(level + "/Answers/Answer" + std::to_string(Songs().CurrentAnswer()));
        ASSERT_TRUE(RunUntil([&] { return Shell().Windows().IsShown(WindowType::GameWinWindow); }));
        game->Advance(1);
        Tap("Windows/GameWinWindow/WindowContent/Next");
    }
    [[nodiscard]] bool Ready(int passID)
    {
        SongPoolManager& pool = Shell().SongPool();
        const auto songs = pool.Songs();
        return pool.HasLevelData(passID)
            && std::any_of(songs.begin(), songs.end(), [passID](const Song& song) { return song.passID == passID; });
    }
    [[nodiscard]] std::string PlayingSong() const
    {
        const auto& song = game->GetGame().Songs().PoolSong();
        return song && game->GetGame().Songs().Audio().IsPlaying() ? song->songName : std::string("<none>");
    }

    TempDir folder;
    TestCertificate certificate;
    HttpsServer server {certificate};
    std::unique_ptr<TestGame> game;
    std::unique_ptr<ScreenCapture> capture;
};

TEST_F(ServerLevels, AFreshGamePlaysDownloadedSongsAndSurvivesTheServerDyingMidDownload)
{
    // The loading screen's phases, as a player sees them.
    std::vector<LoadingType> phases;
    StepHandle watch = game->GetEngine().Loop().AddStep(FrameOrder::kLate, [&] {
        const LoadManager* loading = Shell().Loading();
        if (loading && loading->Visible() && (phases.empty() || phases.back() != loading->CurType())) {
            phases.push_back(loading->CurType());
            if (phases.back() == LoadingType::NetworkLoad)
                Shot("server_levels_loading_songs");
        }
    });
    Shell().Start();
    game->Host().Frame();
    game->EnterMainScene();

    // Login and the first window of the pool: levels 1 and 2 of the player's category; the
    // song level claims level 1 as soon as its song is there.
    ASSERT_TRUE(RunUntil([&] {
        return GetMain().isInit && Songs().PoolLevelData() && Songs().PoolSong() && Ready(2);
    }));
    EXPECT_EQ(Songs().PoolLevelData()->passID, 1);
    EXPECT_EQ(Songs().PoolSong()->songName, "0_1");
    EXPECT_TRUE(Constants().Release);
    EXPECT_GE(Constants().PlayId, 10001);
    EXPECT_TRUE(std::filesystem::exists(game->DataDir() / "Music" / "0_1.jpg"));
    ASSERT_TRUE(RunUntil([&] { return Shell().Loading()->Closed(); }));
    // Config first; the network phase before the song phase (two songs load at once, so the
    // screen may go back and forth between those two before it closes).
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), LoadingType::ConfigLoad);
    const auto network = std::find(phases.begin(), phases.end(), LoadingType::NetworkLoad);
    EXPECT_NE(network, phases.end());
    EXPECT_NE(std::find(network, phases.end(), LoadingType::SongLoad), phases.end());
    EXPECT_TRUE(Constants().isNetworkLoad && Constants().isSongLoad);

    // The player picks another category on the home panel; it takes effect from the next level.
    Constants().changeSongType = 2;
    Tap("Panels/MainScene/HomePanel/startFillGame");
    ASSERT_TRUE(RunUntil([&] { return PlayingSong() == "0_1"; }));
    EXPECT_EQ(Songs().PoolLevelData()->passID, 1);
    ASSERT_TRUE(RunUntil([&] { return GetMain().currentSongType == 2 && Ready(2) && Ready(3); }))
        << "the next two levels of the new category are ready while level 1 plays";
    EXPECT_EQ(ReadFile(game->DataDir() / "Music" / "2_2.jpg"), ReadFile(kAssets / "LocalMusic" / "2_2.text"));

    // A slow line from here on; level 2 asks for level 4, whose download the server abandons.
    server.Game().SetChunkDelay(150ms);
    const int transfers = server.Game().TransfersStarted();
    PassLevel();
    ASSERT_TRUE(RunUntil([&] { return PlayingSong() == "2_2"; })) << "level 2 plays from the song it has";
    game->Advance(0.6);
    Shot("server_levels_level_2");
    const auto music = game->DataDir() / "Music";
    ASSERT_TRUE(RunUntil([&] { return server.Game().TransfersStarted() > transfers && !PartialFiles(music).empty(); }));
    const int port = server.Port();
    server.Stop();
    ASSERT_TRUE(RunUntil([&] { return PartialFiles(music).empty() && Shell().SongCache().Pending() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(music / "2_4.jpg"));
    game->Advance(3); // a few attempts fail against the closed port
    EXPECT_FALSE(Ready(4));

    server.Start(port);
    ASSERT_TRUE(RunUntil([&] { return Ready(4); })) << "the pool asks again until the song arrives";
    EXPECT_EQ(ReadFile(music / "2_4.jpg"), ReadFile(kAssets / "LocalMusic" / "2_4.text"));
    EXPECT_TRUE(PartialFiles(music).empty());
}

} // namespace

TEST_F(ServerLevels, AnUnreachableServerIsShownOnTheLoadingScreenUntilItAnswers)
{
    const int port = server.Port();
    server.Stop();
    std::vector<std::string> heard;
    Subscription told = Shell().ServerWatch().OnUnreachable([&](std::string_view url, int httpStatus) {
        heard.emplace_back(url);
        EXPECT_EQ(httpStatus, 0) << "no answer";
    });
    Shell().Start();
    game->Host().Frame();
    game->EnterMainScene();

    const LoadManager& loading = *Shell().Loading();
    ASSERT_TRUE(RunUntil([&] { return Shell().ServerWatch().Retries() >= 3; }));
    EXPECT_TRUE(loading.Visible());
    const std::string text = loading.StatusText();
    EXPECT_TRUE(text.starts_with(LoadManager::kServerUnreachableText)) << text;
    EXPECT_NE(text.find(std::to_string(Shell().ServerWatch().Retries())), std::string::npos) << "with the retries";
    EXPECT_TRUE(loading.ServerDownButtonsShown());
    ASSERT_EQ(heard.size(), 1U) << "told once";
    EXPECT_NE(heard[0].find(":" + std::to_string(port)), std::string::npos) << heard[0];
    Shot("server_unreachable");

    server.Start(port);
    ASSERT_TRUE(RunUntil([&] { return GetMain().isInit; })) << "the login is retried until the server answers";
    EXPECT_FALSE(Shell().ServerWatch().Unreachable());
    EXPECT_EQ(loading.StatusText().find(LoadManager::kServerUnreachableText), std::string::npos);
    EXPECT_FALSE(loading.ServerDownButtonsShown()) << "the ways out go once the server answers";
    ASSERT_TRUE(RunUntil([&] { return loading.Closed(); }));
    EXPECT_EQ(heard.size(), 1U);
}

TEST_F(ServerLevels, WithTheServerDownThePlayerRetriesPlaysOfflineAndGetsServerLevelsBackAtTheNextLevel)
{
    const int port = server.Port();
    server.Stop();
    Shell().Start();
    game->Host().Frame();
    game->EnterMainScene();

    // No ad can have been fetched: no splash, and no banner over the loading screen's buttons.
    bool adShown = false;
    StepHandle ads = game->GetEngine().Loop().AddStep(FrameOrder::kLate, [&] {
        adShown = adShown || Shell().Mediation().Showing() || Shell().Mediation().BannerShown();
    });
    const LoadManager& loading = *Shell().Loading();
    ASSERT_TRUE(RunUntil([&] { return Shell().ServerWatch().Retries() >= 4; }));
    EXPECT_TRUE(loading.ServerDownButtonsShown());

    // The pause after four failures is seconds long; "重试" sends the login at once.
    const int retries = Shell().ServerWatch().Retries();
    const double tappedAt = game->GetEngine().Clock().Time();
    Tap("Loading/LoadManager/" + std::string(LoadManager::kRetryButton));
    ASSERT_TRUE(RunUntil([&] { return Shell().ServerWatch().Retries() > retries; }));
    EXPECT_LT(game->GetEngine().Clock().Time() - tappedAt, 0.5) << "the retry waited for the pause";

    // "离线游戏": the screen goes and the built-in levels play.
    Tap("Loading/LoadManager/" + std::string(LoadManager::kOfflineButton));
    game->Advance(0.5);
    EXPECT_FALSE(loading.Visible());
    EXPECT_FALSE(Constants().Release);
    Tap("Panels/MainScene/HomePanel/startFillGame");
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(testing::Message() << "built-in level " << level);
        ASSERT_TRUE(RunUntil([&] { return Songs().View() != nullptr && GetMain().reallevelId == level; }));
        EXPECT_FALSE(Songs().PoolLevelData()) << "a built-in level needs no server data";
        PassLevel();
        if (HasFatalFailure())
            return;
    }
    EXPECT_FALSE(GetMain().isInit);
    EXPECT_FALSE(adShown);

    // The server comes back while level 4 (built-in) plays: that level stays as it is, and the
    // next one comes from the server.
    ASSERT_TRUE(RunUntil([&] { return Songs().View() != nullptr && GetMain().reallevelId == 4; }));
    server.Start(port);
    ASSERT_TRUE(RunUntil([&] { return GetMain().isInit && Ready(5); })) << "the login goes on in the background";
    EXPECT_TRUE(Constants().Release);
    EXPECT_FALSE(Songs().PoolLevelData()) << "level 4 stays built-in";
    PassLevel();
    // Ads can be fetched now: the interstitial between levels is closed as a player would.
    const auto closingAds = [&](const std::function<bool()>& done) {
        return RunUntil([&] {
            if (Shell().Mediation().Showing())
                (void)game->Tap("Ads/AdPanel/AdClose");
            return done();
        });
    };
    ASSERT_TRUE(closingAds([&] { return Songs().PoolLevelData() && Songs().PoolLevelData()->passID == 5; }));
    ASSERT_TRUE(closingAds([&] { return Songs().PoolSong() && Songs().Audio().IsPlaying(); }));
    EXPECT_FALSE(loading.Visible()) << "the loading screen does not come back";
}
