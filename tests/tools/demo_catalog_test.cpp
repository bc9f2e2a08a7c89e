// The demo catalogue: its note data, what the build renders from it, and the server playing it
// when given no catalogue.

#include "engine/audio/mp3_decoder.h"
#include "server/game_server_routes.h"
#include "server/server_options.h"
#include "tests/support/temp_dir.h"
#include "tools/demo_songs.h"
#include "tools/import/library_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, which parses to an empty list, so the checks
// on the number of pieces are what fail.
std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One piece that is valid apart from its arguments, so a refusal can only come from the melody,
// the chords or the meter.
std::string Piece(const std::string& melody, const std::string& chords, const std::string& meter = "4")
{
    return "title: 测试\nsource: 传统\ncategory: 1\nkey: C4\ntempo: 120\nmeter: " + meter
        + "\nvoices: Flute Pad Round Pop\nmelody: " + melody + "\nchords: " + chords + "\n";
}

TEST(DemoCatalog, TheNoteDataNamesFortyPiecesAndTheirSourcesOverTheFourCategories)
{
    Result<std::vector<DemoSong>> songs = ParseDemoSongs(ReadText(SourceDir() / "tools" / "demo_songs.txt"));
    ASSERT_TRUE(songs.Ok()) << songs.GetError().message;
    EXPECT_GE(songs->size(), 40U);
    std::array<int, 4> perCategory {};
    // Compares keys, not titles, so two spellings that TitleKey treats as one song count as a
    // duplicate.
    std::set<std::string> keys;
    for (const DemoSong& song : *songs) {
        // The parser accepts only categories 0 to 3, so the index stays inside the array.
        ++perCategory[static_cast<std::size_t>(song.category)];
        EXPECT_TRUE(keys.insert(TitleKey(song.title)).second) << song.title;
        EXPECT_FALSE(song.source.empty()) << song.title;
        EXPECT_GE(song.arrangement.melody.size(), 8U) << song.title;
    }
    for (int count : perCategory)
        EXPECT_GE(count, 10);
    EXPECT_TRUE(keys.contains(TitleKey("茉莉花")) && keys.contains(TitleKey("两只老虎")) && keys.contains(TitleKey("欢乐颂")));
}

TEST(DemoCatalog, TheNotationReadsPickupsAndHeldNotesAndNamesTheLineOfAFault)
{
    // The first bar has one beat of four, so everything moves 3 beats later and bar two starts at
    // beat 4. There "1." lasts 1.5 beats and "2_" half a beat. In the last bar "#4'_" is 5 + 12 +
    // 1 = 18 semitones, "5,__" is 7 - 12 = -5 for a quarter beat, and the rest at beat 9 leaves a
    // gap before the note at 10.
    Result<std::vector<DemoSong>> read = ParseDemoSongs(Piece("5, | 1. 2_ 3 - | #4'_ 5,__ b7__ 0 6 -", "5 | 1 | 4m"));
    ASSERT_TRUE(read.Ok()) << read.GetError().message;
    const Arrangement& arrangement = read->front().arrangement;
    ASSERT_EQ(arrangement.melody.size(), 8U);
    // Start beat, length in beats, and semitones above the tonic.
    const std::vector<std::tuple<double, double, int>> expected {
        {3, 1, -5}, {4, 1.5, 0}, {5.5, 0.5, 2}, {6, 2, 4}, {8, 0.5, 18}, {8.5, 0.25, -5}, {8.75, 0.25, 10}, {10, 2, 9}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(arrangement.melody[i].beat, std::get<0>(expected[i]));
        EXPECT_DOUBLE_EQ(arrangement.melody[i].beats, std::get<1>(expected[i]));
        EXPECT_EQ(arrangement.melody[i].pitch, std::get<2>(expected[i]));
    }
    ASSERT_EQ(arrangement.chords.size(), 3U);
    EXPECT_EQ(arrangement.chords[0].root, 7);
    EXPECT_FALSE(arrangement.chords[0].minor);
    // The fourth degree lies 5 semitones up and is major by default; the "m" makes it minor.
    EXPECT_EQ(arrangement.chords[2].root, 5);
    EXPECT_TRUE(arrangement.chords[2].minor);

    struct Case { std::string text; std::string named; };
    // Each text breaks one rule and must be refused with the words that locate it. The three-beat
    // bar is in the middle, since a first or last bar may be short. The unknown field is reported
    // while lines are read, before the fields that piece lacks are looked for.
    for (const Case& c : {Case {Piece("1 2 3 4 | 5 5 5 | 1 - - -", "1 | 5 | 1"), "bar 2: 3 beats"},
             Case {Piece("1 2 3 4 | 8 - - -", "1 | 1"), "\"8\" is not a note"},
             Case {Piece("1 2 3 4 | 5 - - -", "1 | 5 | 1"), "3 chords for 2 bars"},
             Case {Piece("1 2 3 4 | 5 - - -", "1 | 9"), "\"9\" is not a chord"},
             Case {Piece("1 2 3 4 | 5 - - -", "1 | 1", "5"), "meter"},
             Case {"title: x\nsource: y\nrhythm: 3\n", "line 3: unknown field"}}) {
        Result<std::vector<DemoSong>> refused = ParseDemoSongs(c.text);
        ASSERT_FALSE(refused.Ok()) << c.named;
        EXPECT_NE(refused.GetError().message.find(c.named), std::string::npos) << refused.GetError().message;
    }
}

TEST(DemoCatalog, TheServerPlaysTheRenderedDemoWhenGivenNoCatalogue)
{
    // Default options name no catalogue, so the routes fall back to the rendered demo, whose clips
    // lie in the songs folder beside it.
    Result<std::unique_ptr<GameServerRoutes>> routes = GameServerRoutes::ForOptions(ServerOptions {});
    ASSERT_TRUE(routes.Ok()) << routes.GetError().message;
    const SongCatalog& catalog = (*routes)->Catalog();
    EXPECT_EQ(catalog.SongsDir(), GameServerRoutes::DefaultCatalog().parent_path() / "songs");
    Result<std::vector<DemoSong>> songs = ParseDemoSongs(ReadText(SourceDir() / "tools" / "demo_songs.txt"));
    ASSERT_TRUE(songs.Ok());
    // One level for each piece in the note data.
    EXPECT_EQ(catalog.TotalLevels(), songs->size());
    std::set<std::string> titles;
    for (const DemoSong& song : *songs)
        titles.insert(song.title);
    for (int type = 0; type < SongCatalog::kCategories; ++type) {
        // Levels are numbered from 1 up to and including the count.
        for (int passID = 1; passID <= static_cast<int>(catalog.LevelCount(type)); ++passID) {
            const CatalogLevel* level = catalog.Level(type, passID);
            SCOPED_TRACE(level->song);
            // Covers the wrong answers too: each offered name has to be the title of a demo piece.
            for (const std::string& name : level->names)
                EXPECT_TRUE(titles.contains(name)) << name;
            Result<AudioClip> clip = Mp3Decoder::DecodeFile(catalog.SongsDir() / level->song);
            ASSERT_TRUE(clip.Ok()) << clip.GetError().message;
            EXPECT_GE(clip->Length(), 20);
            EXPECT_LE(clip->Length(), 31);
        }
    }
}

} // namespace
