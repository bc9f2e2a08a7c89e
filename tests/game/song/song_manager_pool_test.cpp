// The song level on levels from the game server: data and songs that come late, a level left
// while it waits, and one owner of the song of the level in play.

#include "engine/runtime/engine.h"
#include "game/shell/gameplay_constants.h"
#include "game/song/song_data_manager.h"
#include "game/song/song_pool_manager.h"
#include "tests/game/net/net_fixture.h"
#include "tests/game/song/fake_game_server.h"
#include "tests/game/song/level_fixture.h"

#include <fstream>
#include <sstream>

namespace {

using nlohmann::json;

const std::filesystem::path kPackaged = BuildDir() / "assets" / "LocalMusic";

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/// The song level of a whole game fed by a pool of the test's own, as the game wires them,
/// on a fake game server; the player is logged in at level 7.
class PoolLevelTest : public testing::Test, public LevelHarness {
protected:
    static constexpr int kLevel = 7;

    void SetUp() override
    {
        ASSERT_TRUE(Ready());
        Game& shell = game.GetGame();
        shell.Constants().Release = true;
        shell.Constants().PlayId = 10001;
        // The first start's loading screen is behind the player.
        shell.Constants().isNetworkLoad = true;
        shell.Constants().isSongLoad = true;
        pool = std::make_unique<SongPoolManager>(SongPoolManager::Services {
            server, shell.SongCache(), shell.Constants(), GetMain(), game.GetEngine().Routines(), game.GetEngine().Loop()});
        pool->SetSongLoaded([this](int passID) { songs.Preloading(passID); });
        pool->SetLevelDataArrived([this](int passID) { songs.Preloading(passID); });
        pool->SetSongLevelHolds([this](int passID) { return songs.PoolLevelData() && songs.PoolLevelData()->passID == passID; });
        songs.SetPool(pool.get());
        GetMain().reallevelId = kLevel;
        GetMain().currentSongType = 0;
        pool->Init();
        game.Host().Frame();
    }
    void TearDown() override { songs.SetPool(nullptr); }

    /// A level whose song is the packaged song of that number, or one downloaded from url.
    void Answer(int passID, const std::string& url = "local")
    {
        server.Reply("GCData_Song_Guess_List",
            json {{"passID", passID}, {"index", 2}, {"names", {"t1", "t2", "t3"}}, {"url", url}, {"type", 0}});
    }
    [[nodiscard]] std::vector<int> ButtonIds() const
    {
        std::vector<int> ids;
        for (std::size_t i = 0; i < songs.ItemCount(); ++i)
            ids.push_back(songs.Item(i).Id());
        return ids;
    }
    void ShowPanel(bool shown)
    {
        game.GetEngine().GetScene().Find("Panels/LevelHost")->SetActive(shown);
        game.Host().Frame();
    }
    bool SongsSettled()
    {
        return game.AwaitWork([this] { return game.GetGame().SongCache().Pending() == 0 && pool->SongsLoading() == 0; });
    }

    FakeGameServer server;
    std::unique_ptr<SongPoolManager> pool;
};

TEST_F(PoolLevelTest, ALevelLoadedBeforeItsDataFillsItsButtonsWhenTheDataComes)
{
    songs.LoadLevel(kLevel, false);
    EXPECT_EQ(ButtonIds(), (std::vector<int> {-1, -1, -1}));
    Answer(kLevel);
    EXPECT_EQ(ButtonIds(), (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(TextAt(AnswerPath(2) + "/Name"), "t3");
    EXPECT_EQ(songs.CurrentAnswer(), 2);
    ASSERT_TRUE(WaitForSong());
    TapAnswer(2);
    EXPECT_TRUE(songs.Settling()) << "the level goes on";
}

TEST_F(PoolLevelTest, ASongDownloadedAgainForADamagedCacheFilePlaysInTheWaitingLevel)
{
    const std::string mp3 = ReadFile(kPackaged / "0_7.text");
    ASSERT_FALSE(mp3.empty());
    ReplyServer songServer;
    songServer.SetAnswer([&](const httplib::Request&, httplib::Response& response) { response.set_content(mp3, "audio/mpeg"); });
    songServer.Start();
    const std::filesystem::path cached = game.DataDir() / "Music" / "0_7.jpg";
    for (const auto& [name, content] : {std::pair {"garbage", std::string(4000, 'g')},
             std::pair {"truncated", mp3.substr(0, mp3.size() / 2)}, std::pair {"empty", std::string()}}) {
        SCOPED_TRACE(name);
        std::filesystem::create_directories(cached.parent_path());
        std::ofstream(cached, std::ios::binary) << content;
        const std::size_t requests = songServer.Requests().size();
        Answer(kLevel, songServer.Url("/songs/0/7.mp3"));
        songs.LoadLevel(kLevel, false); // the player opens the level while the file is found damaged
        ASSERT_TRUE(WaitForSong());
        EXPECT_EQ(songServer.Requests().size(), requests + 1) << "downloaded again";
        ASSERT_TRUE(songs.PoolSong());
        EXPECT_EQ(songs.PoolSong()->passID, kLevel);
        EXPECT_FALSE(songs.WaitingForSong());
        EXPECT_EQ(ReadFile(cached), mp3);
        // The next round starts from a level without data or song.
        songs.LoadLevel(kLevel, true);
        ASSERT_TRUE(SongsSettled());
        game.GetGame().SongCache().WaitForFileWork();
    }
}

TEST_F(PoolLevelTest, LeavingTheLevelEndsItsWaitAndItsSongPlaysOnlyWhenTheLevelIsBack)
{
    Answer(kLevel);
    ASSERT_TRUE(SongsSettled());
    songs.LoadLevel(kLevel, false);
    ASSERT_TRUE(WaitForSong());

    GetMain().reallevelId = kLevel + 1;
    Answer(kLevel + 1);
    songs.LoadLevel(kLevel + 1, true); // its song is still decoding
    ShowPanel(false);
    EXPECT_FALSE(songs.WaitingForSong());
    ASSERT_TRUE(SongsSettled());
    game.Advance(10);
    EXPECT_FALSE(songs.Audio().IsPlaying()) << "nothing plays over another panel";

    ShowPanel(true);
    songs.LoadLevel(kLevel + 1, false);
    game.Advance(SongManager::kArmSeconds + 0.1);
    EXPECT_TRUE(songs.Audio().IsPlaying());
    ASSERT_TRUE(songs.PoolSong());
    EXPECT_EQ(songs.PoolSong()->passID, kLevel + 1);
}

TEST_F(PoolLevelTest, ASongThatComesWhileThePlayerPausedWaitsForTheResume)
{
    Answer(kLevel);
    songs.LoadLevel(kLevel, false);
    TapPath(std::string(kLevelPath) + "/PauseBtn");
    ASSERT_TRUE(game.AwaitWork([this] { return songs.PoolSong().has_value(); }));
    game.Advance(2);
    EXPECT_FALSE(songs.Audio().IsPlaying());
    EXPECT_TRUE(songs.PausedByPlayer());
    EXPECT_TRUE(game.GetEngine().GetScene().Find(std::string(kLevelPath) + "/PauseBtn/PauseSprite0")->ActiveSelf());

    TapPath(std::string(kLevelPath) + "/PauseBtn");
    game.Advance(SongManager::kArmSeconds + 0.1);
    EXPECT_TRUE(songs.Audio().IsPlaying());
}

} // namespace
