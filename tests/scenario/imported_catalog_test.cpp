// A music folder imported with the import tool and served by the reference server: the bot
// plays its levels, each asking imported titles over songs that decode, and the categories
// carry the names of the folders that hold them.

#include "game/bot/autoplay.h"
#include "engine/runtime/engine.h"
#include "game/root/game.h"
#include "engine/scene/text.h"
#include "game/side/side_features.h"
#include "game/side/song_home_manager.h"
#include "game/song/song_manager.h"
#include "server/config_routes.h"
#include "server/game_server_routes.h"
#include "server/reference_server.h"
#include "tests/support/game/test_game.h"
#include "tests/support/import/track_maker.h"
#include "tests/support/temp_dir.h"
#include "tools/import/library_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace {

// The served config document with Release switched on in each record of "configs"; the test writes
// the result to a file of its own, so the document in the source tree stays unchanged.
nlohmann::ordered_json ReleaseConfig()
{
    std::ifstream in(SourceDir() / "server" / "data" / "GameConfig.json");
    // With exceptions off, a missing or malformed document parses to a discarded value, which the
    // check below reports as not an object.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(in, nullptr, false);
    EXPECT_TRUE(document.is_object());
    for (auto& record : document["configs"])
        record["Release"] = true;
    return document;
}

TEST(ImportedCatalog, TheBotPlaysImportedTitlesOverSongsThatDecode)
{
    TempDir folder;
    ImportOptions import;
    import.library = folder / "library";
    import.out = folder / "catalog";
    import.jobs = 2;
    // Seven tracks in four containers, four in the first folder and three in the second. Each
    // folder name starts with a number and a space; the category names expected at the end are
    // without them.
    const std::vector<std::pair<std::string, Container>> tracks {{"0 民谣/jasmine.flac", Container::Flac},
        {"0 民谣/tigers.ogg", Container::Ogg}, {"0 民谣/farewell.wav", Container::Wav}, {"0 民谣/joy.mp3", Container::Mp3},
        {"1 童谣/elise.flac", Container::Flac}, {"1 童谣/star.ogg", Container::Ogg}, {"1 童谣/bells.wav", Container::Wav}};
    std::set<std::string> titles;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        TrackSpec spec;
        spec.file = import.library / tracks[i].first;
        spec.container = tracks[i].second;
        spec.seconds = 30;
        spec.introSeconds = 4;
        // "0 民谣/jasmine.flac" has the stem "jasmine", so its title is "Imported jasmine". The
        // added word tells a title read from the track apart from one made of the file name.
        spec.title = "Imported " + std::filesystem::path(tracks[i].first).stem().string();
        spec.artist = "Test Band";
        // Seeds run from 100 to 106, a different one for each track.
        spec.seed = static_cast<std::uint32_t>(i + 100);
        ASSERT_TRUE(MakeTrack(spec).Ok()) << tracks[i].first;
        titles.insert(spec.title);
    }
    Result<ImportReport> imported = ImportLibrary(import);
    ASSERT_TRUE(imported.Ok()) << imported.GetError().message;
    // A track left out by the import stops the test here with the import's own report, before a
    // server or a game is started.
    ASSERT_EQ(imported->imported.size(), tracks.size()) << DescribeReport(*imported);

    ServerOptions serverOptions;
    // Port 0 lets the system choose a free port; the game's settings take the origin only after
    // Start.
    serverOptions.port = 0;
    serverOptions.catalog = import.out / "catalog.json";
    serverOptions.config = folder / "GameConfig.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server is created with its path.
    std::ofstream(serverOptions.config) << ReleaseConfig().dump(2);
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(serverOptions);
    ASSERT_TRUE(server.Ok()) << server.GetError().message;
    Result<void> modules = AddStandardModules(**server);
    ASSERT_TRUE(modules.Ok()) << modules.GetError().message;
    ASSERT_TRUE((*server)->Start().Ok());

    Settings settings = TestGame::ShippedSettings((*server)->Origin());
    settings.Set("Release", "true");
    TestGame::Options options;
    options.runStart = false;
    options.settings = std::move(settings);
    TestGame game(std::move(options));

    // What each level asks and plays, as the song level takes it.
    struct Asked { std::vector<std::string> names; int index; double seconds; };
    // Keyed by passID. The step below runs again and again while a level lasts and keeps the first
    // sight of each, once both its data and its song are there.
    std::map<int, Asked> asked;
    StepHandle watch = game.GetEngine().Loop().AddStep(FrameOrder::kLate, [&] {
        const SongManager& songs = game.GetGame().Songs();
        if (songs.PoolLevelData() && songs.PoolSong() && !asked.contains(songs.PoolLevelData()->passID))
            asked[songs.PoolLevelData()->passID] = {songs.PoolLevelData()->names, songs.PoolLevelData()->index,
                songs.PoolSong()->levelClip.Length()};
    });
    // The imported songs are all of one category: the bot keeps to it.
    Result<AutoplaySummary> summary = Autoplay(game.Host(), game.GetGame(), 3, 5, true, {}, CategoryChange::Never);
    ASSERT_TRUE(summary.Ok()) << summary.GetError().message;
    EXPECT_EQ(summary->levels_played, 3);

    ASSERT_FALSE(asked.empty());
    // A level counts as asked once its song is ready, passed or not, so there may be more of them
    // than passes.
    EXPECT_GE(asked.size(), static_cast<std::size_t>(summary->levels_passed));
    std::set<std::string> rightTitles;
    for (const auto& [passID, level] : asked) {
        SCOPED_TRACE(passID);
        // Fatal, because the right title is picked out of this list by index below.
        ASSERT_EQ(level.names.size(), 3U);
        for (const std::string& name : level.names)
            EXPECT_TRUE(titles.contains(name)) << name;
        rightTitles.insert(level.names[static_cast<std::size_t>(level.index)]);
        // The tracks are made 30 seconds long. A clip that came out empty or cut short falls below
        // 20 seconds, and one as long as the whole track lies above 25.
        EXPECT_GE(level.seconds, 20) << "the song decoded";
        EXPECT_LE(level.seconds, 25);
    }
    EXPECT_EQ(rightTitles.size(), asked.size()) << "each level asks another song";

    // The catalogue's folder names win over the config document's; where it names none the
    // document's stay.
    const std::set<std::string> names {"民谣", "童谣", "古典名曲", "节日歌曲"};
    // A set, so which entry shows which name is not checked. A name shown twice would leave fewer
    // than four and fail the comparison.
    std::set<std::string> shown;
    for (int entry = 0; entry < 4; ++entry) {
        ASSERT_NE(game.GetGame().Side().Homes(), nullptr);
        const Text* name = game.GetGame().Side().Homes()->Root()->Find<Text>("SongHome" + std::to_string(entry) + "/SongTypeName");
        ASSERT_NE(name, nullptr);
        shown.insert(name->GetText());
    }
    EXPECT_EQ(shown, names);
}

} // namespace
