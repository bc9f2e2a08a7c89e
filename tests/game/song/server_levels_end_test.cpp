// A player whose stored level is past the last level of the game server: the server says the
// level does not exist, and the game plays its built-in levels instead of waiting for ever.

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/load_manager.h"
#include "game/shell/main.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/tips_manager.h"
#include "game/song/song_manager.h"
#include "game/song/song_pool_manager.h"
#include "tests/game/net/net_fixture.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <sstream>

namespace {

const std::filesystem::path kAssets = BuildDir() / "assets";

// Binary mode keeps the song's bytes unchanged; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/// A game server on loopback with levels 1 and 2 only: no remote config (the shipped copy
/// points the game here), a login, the two levels with a packaged song, and 404 for any other.
class TwoLevelServer {
public:
    static constexpr int kLevels = 2;

    TwoLevelServer()
    {
        server.SetAnswer([this](const httplib::Request& request, httplib::Response& response) { Answer(request, response); });
        server.Start();
    }

    [[nodiscard]] std::string Origin() const { return server.Url(); }
    [[nodiscard]] int LevelRequests() const { return levelRequests.load(); }

private:
    // Tries the songs first, then the login, then the level list. A request that matches none of
    // them falls through to the 404 at the end, which is also how the remote config stays absent.
    void Answer(const httplib::Request& request, httplib::Response& response)
    {
        if (request.method == "GET" && request.path.starts_with("/songs/")) {
            response.set_content(ReadFile(kAssets / "LocalMusic" / "0_1.text"), "audio/mpeg");
            return;
        }
        // Trailing NUL bytes are cut off so that the parser is given the JSON text alone.
        std::string_view body = request.body;
        while (!body.empty() && body.back() == '\0')
            body.remove_suffix(1);
        // With exceptions off, a body that is not JSON gives a discarded value. That is not an
        // object, so the level branch is skipped and the request ends in the 404.
        const nlohmann::json fields = nlohmann::json::parse(body, nullptr, false);
        if (request.path == "/redpacket/song/get/user") {
            response.set_content(R"({"userID":10001,"currentSongType":0})", "application/json");
            return;
        }
        if (request.path == "/redpacket/song/guess/list" && fields.is_object()) {
            // Counted before the range check, so that refused levels count as well; the test
            // depends on this for level 7.
            ++levelRequests;
            const int passID = fields.value("passID", 0);
            if (passID < 1 || passID > kLevels) {
                response.status = 404;
                response.set_content(R"({"error":"no such level"})", "application/json");
                return;
            }
            // Both levels share one song, and its address leads back to the /songs/ branch above.
            // The index 0 makes "a" the right title.
            const nlohmann::json level = {{"passID", passID}, {"index", 0}, {"names", {"a", "b", "c"}},
                {"url", server.Url("/songs/0_1.mp3")}, {"type", 0}};
            response.set_content(level.dump(), "application/json");
            return;
        }
        response.status = 404;
    }

    ReplyServer server;
    // Atomic because httplib answers requests on its own threads while the test reads the count.
    std::atomic<int> levelRequests {0};
};

TEST(ServerLevelsEnd, AStoredLevelPastTheServersLastOnePlaysBuiltInLevels)
{
    TwoLevelServer server;
    TempDir dataDir;
    {
        // The block closes the store again before the game starts on the same data folder.
        Result<std::unique_ptr<KeyValueStore>> store = KeyValueStore::Open(dataDir / "store.db");
        ASSERT_TRUE(store.Ok());
        (*store)->SetInt("num_Level_Id", 6); // level 7 to play
    }
    Settings settings = TestGame::ShippedSettings(server.Origin());
    // Release starts out true, so finding it false later shows that the game itself switched over
    // to the built-in levels.
    settings.Set("Release", "true");
    TestGame::Options options;
    options.dataDir = dataDir.Path();
    options.settings = std::move(settings);
    LogCapture log;
    TestGame game(std::move(options));
    Game& shell = game.GetGame();

    ASSERT_TRUE(game.Host().RunUntil([&] { return shell.Constants().serverLevelsEnded; }, 60))
        << "the game learns that the server has no level 7";
    // The end is the level that was refused, 7, although the server's last one is 2: the pool
    // records what it was told and does not search backwards.
    EXPECT_EQ(shell.SongPool().CatalogueEnd(), 7);
    EXPECT_FALSE(shell.Constants().Release);
    EXPECT_TRUE(shell.Tips().Playing()) << "the player is told";
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "built-in levels"));
    game.Advance(1);
    ASSERT_NE(shell.Loading(), nullptr);
    EXPECT_FALSE(shell.Loading()->Visible()) << "the loading screen no longer waits for a first song";

    // The count is taken once the end is known, so any further level request during the long
    // advance would raise it.
    const int asked = server.LevelRequests();
    game.Advance(20);
    EXPECT_EQ(server.LevelRequests(), asked) << "levels past the end are not asked for again";

    ASSERT_TRUE(game.Tap("Panels/MainScene/HomePanel/startFillGame").Ok());
    // Both conditions are needed: the level's number and data are checked only when its panel is
    // open and its song is no longer pending.
    ASSERT_TRUE(game.Host().RunUntil([&] { return shell.Scenes().LevelPanelOpen() && !shell.Songs().SongPending(); }, 30));
    EXPECT_EQ(shell.Songs().CurrentLevel(), 7);
    EXPECT_FALSE(shell.Songs().LevelData().names.empty()) << "a built-in level with its titles";
    EXPECT_FALSE(shell.Songs().PoolLevelData()) << "nothing from the server";
}

} // namespace
