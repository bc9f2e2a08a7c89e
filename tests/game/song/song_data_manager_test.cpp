/*
 * Checks how songs are downloaded, kept as files in the Music folder of the game's data, read back
 * and cleaned up. The loading tests start a quiet game, use Load to run frames until the cache
 * reports the song as loaded or failed, and then look at the folder, the log or the server's
 * request count. Downloads come from a loopback server whose reply each test chooses. The URL
 * check, the clean-up rule and the size setting are static and are called directly.
 */
#include "game/song/song_data_manager.h"

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "game/shell/main.h"
#include "tests/game/net/net_fixture.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates the parent folders first, as a new data folder has no Music in it yet. The single byte
// written is no playable song.
void Touch(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// A missing folder only sets the error code and gives an empty list, so it compares equal to an
// empty folder. The names are sorted because directory order is unspecified.
std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A data folder is passed only where two games in turn must share one.
TestGame::Options Quiet(std::filesystem::path dataDir = {})
{
    TestGame::Options options;
    options.dataDir = std::move(dataDir);
    options.runStart = false;
    return options;
}

/// Loads a song with the game's cache and runs frames until it has loaded or failed.
struct Outcome {
    std::optional<Song> loaded;
    std::optional<Song> failed;
};
// The callbacks write into the local outcome, so frames run here until one of them has been called
// or the wait gives up. The check is an EXPECT because gtest's ASSERT macros need a function that
// returns void.
Outcome Load(TestGame& game, Song song)
{
    Outcome outcome;
    game.GetGame().SongCache().LoadSong(
        std::move(song), [&](Song s) { outcome.loaded = std::move(s); }, [&](Song s) { outcome.failed = std::move(s); });
    EXPECT_TRUE(game.Host().RunUntil([&] { return outcome.loaded || outcome.failed; }, kRealWaitSeconds));
    return outcome;
}

const std::filesystem::path kPackaged = BuildDir() / "assets" / "LocalMusic";

TEST(SongDataManager, ADownloadIsCachedAndPlaysFromItsFileWithoutARequestAfterARestart)
{
    const std::string mp3 = ReadFile(kPackaged / "1_3.text");
    ASSERT_FALSE(mp3.empty());
    ReplyServer server;
    server.SetAnswer([&](const httplib::Request&, httplib::Response& response) { response.set_content(mp3, "audio/mpeg"); });
    server.Start();
    TempDir data;
    {
        // The first game has a block of its own so that it has shut down before the second one
        // opens the same data folder.
        TestGame game(Quiet(data.Path()));
        game.GetGame().GetMain().currentSongType = 1; // the clean-up on the way out keeps its own category
        const Outcome first = Load(game, Song {23, "1_23", server.Url("/songs/1/23.mp3"), {}});
        ASSERT_TRUE(first.loaded);
        EXPECT_GT(first.loaded->levelClip.Length(), 10.0);
        // The cached file holds the MP3 bytes exactly as they were sent, despite its .jpg name.
        EXPECT_EQ(ReadFile(data / "Music" / "1_23.jpg"), mp3);
        // A song queued ahead holds no decoded samples: it is read from the cached file.
        EXPECT_TRUE(first.loaded->levelClip.IsStreamed());
        EXPECT_EQ(first.loaded->levelClip.File(), data / "Music" / "1_23.jpg");
        EXPECT_TRUE(first.loaded->levelClip.Samples().empty());
    }
    TestGame restarted(Quiet(data.Path()));
    restarted.GetGame().GetMain().currentSongType = 1;
    const Outcome again = Load(restarted, Song {23, "1_23", server.Url("/songs/1/23.mp3"), {}});
    ASSERT_TRUE(again.loaded);
    EXPECT_FALSE(again.loaded->levelClip.Empty());
    // One request for two loads: the restarted game found 1_23.jpg and did not ask the server.
    EXPECT_EQ(server.Requests().size(), 1U);
}

TEST(SongDataManager, AFailedOrUnplayableDownloadLeavesNothingInTheCache)
{
    // When refused is set, the server is stopped before the load, so status and body play no part.
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool refused;
    };
    const Case cases[] = {
        {"404 with a page", 404, "<html>missing</html>", false},
        {"500", 500, "broken", false},
        {"200 that is not audio", 200, std::string(5000, 'z'), false},
        {"200 empty", 200, "", false},
        {"nothing listening", 200, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyServer server;
        server.SetAnswer([&c](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            response.set_content(c.body, "audio/mpeg");
        });
        server.Start();
        // The address is taken while the server still runs; stopping it afterwards leaves a real
        // port on which nothing listens.
        const std::string url = server.Url("/songs/2/5.mp3");
        if (c.refused)
            server.Stop();
        TestGame game(Quiet());
        LogCapture log;
        const Outcome outcome = Load(game, Song {5, "2_5", url, {}});
        EXPECT_TRUE(outcome.failed);
        EXPECT_FALSE(outcome.loaded);
        // This matters most for the 200 replies: 5000 letters arrive complete, turn out not to be
        // audio, and still no file may stay behind, finished or partial.
        EXPECT_EQ(Names(game.DataDir() / "Music"), std::vector<std::string> {});
        if (c.refused) {
            EXPECT_TRUE(log.Contains(LogLevel::Warning, "Download Error:"));
        }
    }
}

TEST(SongDataManager, ADamagedCachedFileIsDeletedAndFails)
{
    TestGame game(Quiet());
    // The file has the name the cache gives to song 0_4, so the load takes it in place of a
    // download and then fails to decode it.
    Touch(game.DataDir() / "Music" / "0_4.jpg");
    const Outcome outcome = Load(game, Song {4, "0_4", "http://127.0.0.1:1/never-asked.mp3", {}});
    EXPECT_TRUE(outcome.failed);
    EXPECT_FALSE(std::filesystem::exists(game.DataDir() / "Music" / "0_4.jpg"));
}

TEST(SongDataManager, OnlyNonWebUrlsWithLocalArePackagedSongs)
{
    // The word "local" does not decide alone: localhost and cdn.local.example contain it too, but
    // their http and https schemes make them web addresses. The ftp address does not contain it at
    // all.
    EXPECT_TRUE(SongDataManager::IsLocalUrl("local"));
    EXPECT_TRUE(SongDataManager::IsLocalUrl("file:///local/0_3.text"));
    EXPECT_FALSE(SongDataManager::IsLocalUrl("http://localhost:8620/songs/0/3.mp3"));
    EXPECT_FALSE(SongDataManager::IsLocalUrl("https://cdn.local.example/0_3.mp3"));
    EXPECT_FALSE(SongDataManager::IsLocalUrl("ftp://example.com/0_3.mp3"));

    TestGame game(Quiet());
    const Outcome packaged = Load(game, Song {3, "0_3", "local", {}});
    ASSERT_TRUE(packaged.loaded);
    EXPECT_FALSE(packaged.loaded->levelClip.Empty());
    // A packaged song comes from the assets, so not even the cache folder is created.
    EXPECT_FALSE(std::filesystem::exists(game.DataDir() / "Music"));
}

TEST(SongDataManager, ASongNameThatIsNotCategoryAndLevelNeverBecomesAPath)
{
    TestGame game(Quiet());
    // Appended to the Music folder, this name would lead out of the data folder. A song name has
    // to be a category and a level, such as 2_5.
    const Outcome outcome = Load(game, Song {1, "../../store", "http://127.0.0.1:1/x.mp3", {}});
    EXPECT_TRUE(outcome.failed);
}

TEST(SongDataManager, TheCleanUpDeletesOutdatedAndOtherCategorySongsAndLeftoverDownloadsOnly)
{
    TempDir folder;
    // For category 2 at level 10, three of these go: 2_9.jpg is below the level, 1_12.jpg is of
    // another category, and 2_12.jpg.part-1-0 is an unfinished download. Level 10 itself and those
    // above it stay, and so does any name that is not exactly category_level.jpg, such as
    // 2_3.jpg.bak or -1_40.jpg.
    for (const char* name : {"2_9.jpg", "1_12.jpg", "2_10.jpg", "2_11.jpg", "2_12.jpg.part-1-0", "notes.txt", "x_y.jpg",
             "2_.jpg", "cover.jpg", "2_3.jpg.bak", "-1_40.jpg"})
        Touch(folder / name);

    SongDataManager::CleanUp(folder.Path(), 2, 10);
    EXPECT_EQ(Names(folder.Path()),
        (std::vector<std::string> {"-1_40.jpg", "2_.jpg", "2_10.jpg", "2_11.jpg", "2_3.jpg.bak", "cover.jpg", "notes.txt", "x_y.jpg"}));

    // There is no result to compare; the call passes by returning without an exception.
    SongDataManager::CleanUp(folder / "missing", 2, 10); // a first launch has no cache folder
}

TEST(SongDataManager, TheLoginCleanUpUsesTheCategoryAndLevelOfItsStart)
{
    TestGame game(Quiet());
    Main& main = game.GetGame().GetMain();
    main.currentSongType = 2;
    main.reallevelId = 10;
    const auto music = game.DataDir() / "Music";
    for (const char* name : {"2_9.jpg", "1_12.jpg", "2_10.jpg", "2_11.jpg"})
        Touch(music / name);

    game.GetGame().SongCache().Init();
    // Were the level read again on the worker, 50 would make both files of category 2 outdated and
    // leave the folder empty.
    main.reallevelId = 50; // moves on before the worker looks: the snapshot holds
    // The files are deleted on a worker, so the folder is listed only after that work is done.
    game.GetGame().SongCache().WaitForFileWork();
    EXPECT_EQ(Names(music), (std::vector<std::string> {"2_10.jpg", "2_11.jpg"}));
}

} // namespace

namespace {

TEST(SongDataManager, TheSongSizeLimitSettingTakesWholeMiBAndKeepsTheDefaultOtherwise)
{
    constexpr std::size_t kMiB = std::size_t {1} << 20;
    EXPECT_EQ(SongDataManager::kDefaultMaxSongBytes, 32 * kMiB);
    struct Case {
        const char* setting;
        std::size_t bytes;
    };
    // Whole numbers from 1 to 4096 count as MiB, and both ends are tried. The neighbours 0 and
    // 4097, a negative number, a fraction, a word and a number too large for 64 bits all fall back
    // to 32 MiB.
    for (const Case& c : {Case {"", 32 * kMiB}, Case {"1", kMiB}, Case {"4096", 4096 * kMiB}, Case {"0", 32 * kMiB},
             Case {"-3", 32 * kMiB}, Case {"4097", 32 * kMiB}, Case {"1.5", 32 * kMiB}, Case {"lots", 32 * kMiB},
             Case {"99999999999999999999", 32 * kMiB}}) {
        SCOPED_TRACE(c.setting);
        LogCapture log;
        EXPECT_EQ(SongDataManager::MaxSongBytes(c.setting), c.bytes);
        // A rejected value is recognised by the default coming back, which holds only while no
        // case asks for 32 itself.
        const bool rejected = c.setting[0] != '\0' && c.bytes == 32 * kMiB;
        EXPECT_EQ(log.Count(LogLevel::Warning), rejected ? 1U : 0U);
    }
}

TEST(SongDataManager, ASongOverTheSizeLimitFailsWhileItArrivesAndAnOversizedCachedFileIsNotDecoded)
{
    constexpr std::size_t kLimit = std::size_t {1} << 20;
    const std::string body(3 * kLimit, 'x');
    // set_content declares the 3 MiB in advance, while the chunked reply gives no length, so there
    // the excess shows only as the bytes arrive.
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "length declared" : "chunked, no length");
        ReplyServer server;
        server.SetAnswer([&](const httplib::Request&, httplib::Response& response) {
            if (declared) {
                response.set_content(body, "audio/mpeg");
                return;
            }
            response.set_chunked_content_provider("audio/mpeg", [&body](std::size_t offset, httplib::DataSink& sink) {
                // With 64 KiB a piece, the 1 MiB limit is reached after 16 of 48 pieces. Past the
                // last one the offset equals the body's size, the piece is 0 and the stream is
                // closed.
                const std::size_t piece = std::min<std::size_t>(64 << 10, body.size() - offset);
                if (piece == 0) {
                    sink.done();
                    return true;
                }
                return sink.write(body.data() + offset, piece);
            });
        });
        server.Start();
        TestGame::Options options = Quiet();
        options.settings.Set(std::string(SongDataManager::kMaxSongSetting), "1");
        TestGame game(std::move(options));
        // If the setting were not applied, the limit would stay at 32 MiB and the 3 MiB body would
        // fail merely for not being audio.
        ASSERT_EQ(game.GetGame().SongCache().MaxSongBytes(), kLimit);
        LogCapture log;
        const Outcome outcome = Load(game, Song {5, "2_5", server.Url("/songs/2/5.mp3"), {}});
        EXPECT_TRUE(outcome.failed);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "larger than 1048576 bytes"));
        EXPECT_EQ(Names(game.DataDir() / "Music"), std::vector<std::string> {});
    }

    TestGame::Options options = Quiet();
    options.settings.Set(std::string(SongDataManager::kMaxSongSetting), "1");
    TestGame game(std::move(options));
    const std::filesystem::path cached = game.DataDir() / "Music" / "0_4.jpg";
    Touch(cached);
    // At 2 MiB, twice the limit, the file would not decode in any case, so the logged message is
    // what proves that its size was the reason.
    std::filesystem::resize_file(cached, 2 * kLimit);
    LogCapture log;
    const Outcome outcome = Load(game, Song {4, "0_4", "http://127.0.0.1:1/never-asked.mp3", {}});
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "more than the 1048576 a song may have"));
    EXPECT_FALSE(std::filesystem::exists(cached));
}

} // namespace
