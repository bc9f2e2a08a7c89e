// Importing a music folder: every container, tags or none, odd rates and lengths, bad files,
// duplicate titles, categories, a second run, and outputs that cannot be written.

#include "engine/audio/mp3_decoder.h"
#include "server/song_catalog.h"
#include "tests/support/draw_balance.h"
#include "tests/support/import/track_maker.h"
#include "tests/support/temp_dir.h"
#include "tools/import/library_import.h"
#include "tools/import/loudness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <map>
#include <set>

namespace {

// The parent folders are made first, so a test can drop a file into a library subfolder that does
// not exist yet.
void WriteText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Exceptions are switched off, so a missing or damaged file yields a discarded value. Its dump
// differs from that of a real catalogue, and the comparisons in the tests fail instead of
// throwing.
nlohmann::json ReadJson(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
}

// The source is the path within the library with forward slashes, such as "0/short.wav". The
// pointer leads into the report and lives as long as it does; null means the track was not
// imported.
const ImportedTrack* Find(const ImportReport& report, const std::string& source)
{
    for (const ImportedTrack& track : report.imported)
        if (track.source == source)
            return &track;
    return nullptr;
}

// An empty string means that the source is not among the skipped, so comparing the reason with ""
// checks the skip itself.
std::string SkipReason(const ImportReport& report, const std::string& source)
{
    for (const SkippedTrack& skipped : report.skipped)
        if (skipped.source == source)
            return skipped.reason;
    return {};
}

// Sets the paths without creating anything. Two options made from one folder share the same
// output, which is how the tests run an import again over an earlier result.
ImportOptions Options(const TempDir& folder)
{
    ImportOptions options;
    options.library = folder / "library";
    options.out = folder / "catalog";
    options.jobs = 2;
    return options;
}

TEST(LibraryImport, EachKindOfFileBecomesAClipAtOneLoudnessOrIsSkippedWithItsReason)
{
    struct Case {
        std::string source;
        Container container;
        int rate;
        int channels;
        double seconds;
        float level;
        std::string tagTitle;
        // This field decides which half of the loop over the report applies: an empty title
        // expects a skip, and the clip limits after it go unused.
        std::string expectedTitle; // empty: skipped
        double clipLow;
        double clipHigh;
    };
    // The levels run from 0.05 to 0.9, a ratio of 18 or about 25 dB, and the check on the spread
    // of loudnessBefore relies on that. The last title shares its key with "Moon River", and "x
    // again" sorts after "vorbis", so the later file is the one expected to be skipped.
    const std::vector<Case> cases {
        {"0/tagged.wav", Container::Wav, 44100, 2, 45, 0.5f, "月亮代表我的心", "月亮代表我的心", 20, 25},
        {"0/untagged name.flac", Container::Flac, 44100, 2, 40, 0.05f, "", "untagged name", 20, 25},
        {"0/vorbis.ogg", Container::Ogg, 44100, 2, 40, 0.9f, "Moon River", "Moon River", 20, 25},
        {"0/layer3.mp3", Container::Mp3, 44100, 2, 40, 0.2f, "Blue Bayou (2011 Remaster)", "Blue Bayou", 20, 25},
        {"0/mono 48k.flac", Container::Flac, 48000, 1, 40, 0.3f, "Mono Song", "Mono Song", 20, 25},
        {"0/short.wav", Container::Wav, 44100, 2, 10, 0.3f, "Short One", "Short One", 9.5, 10.5},
        {"0/x again.ogg", Container::Ogg, 44100, 2, 40, 0.3f, "moon  river (Live)", "", 0, 0},
    };
    TempDir folder;
    const ImportOptions options = Options(folder);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TrackSpec spec;
        spec.file = options.library / c.source;
        spec.container = c.container;
        spec.rate = c.rate;
        spec.channels = c.channels;
        spec.seconds = c.seconds;
        // The check that a clip starts at 5.5 s or later goes with this value; change them
        // together.
        spec.introSeconds = 6;
        spec.level = c.level;
        spec.title = c.tagTitle;
        // The artists differ for all files, so the duplicate has to be found by its title alone.
        spec.artist = "Artist " + std::to_string(i);
        spec.seed = static_cast<std::uint32_t>(i + 1);
        ASSERT_TRUE(MakeTrack(spec).Ok()) << c.source;
    }
    // Two files that look like audio by their extension and must be reported, and a picture that
    // must not be mentioned at all.
    WriteText(options.library / "0/broken.mp3", std::string(5000, '\x5a'));
    WriteText(options.library / "0/empty.wav", "");
    WriteText(options.library / "0/cover.jpg", "not music, not looked at");

    std::size_t lastDone = 0;
    std::size_t total = 0;
    // The count has to rise by exactly one at each call, even with two jobs. lastDone and total
    // are plain variables, so this relies on the calls not overlapping.
    Result<ImportReport> report = ImportLibrary(options, [&](std::size_t done, std::size_t all, const std::string&) {
        EXPECT_EQ(done, lastDone + 1);
        lastDone = done;
        total = all;
    });
    ASSERT_TRUE(report.Ok()) << report.GetError().message;
    // 7 cases and the 2 files without audio make 9: a file that ends up skipped still counts as
    // progress.
    EXPECT_EQ(total, cases.size() + 2) << "the picture is not counted";
    EXPECT_EQ(lastDone, total);

    std::vector<double> loudnessBefore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const ImportedTrack* track = Find(*report, c.source);
        // A duplicate has no clip to examine, so its case ends after the reason is checked.
        if (c.expectedTitle.empty()) {
            EXPECT_EQ(track, nullptr);
            EXPECT_NE(SkipReason(*report, c.source).find("same title"), std::string::npos) << SkipReason(*report, c.source);
            continue;
        }
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->title, c.expectedTitle);
        EXPECT_TRUE(track->encoded);
        // Just the 10 s file is below the 20 s minimum and is taken whole; its clip length is
        // checked against 9.5 to 10.5 s.
        EXPECT_EQ(track->wholeTrack, c.seconds < 20);
        if (c.seconds > 30) {
            EXPECT_GE(track->start, 5.5) << "the clip starts past the intro";
        }
        loudnessBefore.push_back(track->loudnessBefore);

        // The game's own decoder reads the clip; it is as loud as every other one.
        Result<AudioClip> clip = Mp3Decoder::DecodeFile(options.out / "songs" / track->song);
        ASSERT_TRUE(clip.Ok()) << clip.GetError().message;
        EXPECT_EQ(clip->SampleRate(), 44100);
        EXPECT_EQ(clip->Channels(), 2);
        EXPECT_GE(clip->Length(), c.clipLow);
        EXPECT_LE(clip->Length(), c.clipHigh);
        std::vector<float> samples(clip->Samples().size());
        std::transform(clip->Samples().begin(), clip->Samples().end(), samples.begin(), AudioClip::ToFloat);
        // The samples are interleaved, left then right, so the channel count has to be passed
        // along. The result is optional, and reading it without the check before would be
        // undefined for an empty one.
        const std::optional<double> loudness = IntegratedLoudness(samples, 2, clip->SampleRate());
        ASSERT_TRUE(loudness.has_value());
        // The loudness is measured on the decoded clip and not taken from the report, so the
        // encoder's effect is included in the 0.6 of tolerance.
        EXPECT_NEAR(*loudness, options.clip.targetLufs, 0.6);
        float peak = 0;
        for (const float sample : samples)
            peak = std::max(peak, std::fabs(sample));
        // A sample at full scale would mean that raising a quiet track had pushed its peaks to the
        // limit.
        EXPECT_LT(peak, 1.0f);
        // Short fades: the clip starts and ends quietly.
        EXPECT_LT(std::fabs(samples.front()), 0.01f);
        EXPECT_LT(std::fabs(samples.back()), 0.01f);
    }
    // Dereferencing both ends needs at least one value in the vector; the six imported tracks
    // supply them.
    const auto [low, high] = std::minmax_element(loudnessBefore.begin(), loudnessBefore.end());
    EXPECT_GT(*high - *low, 20) << "the sources were far apart to begin with";

    EXPECT_NE(SkipReason(*report, "0/broken.mp3"), "");
    EXPECT_NE(SkipReason(*report, "0/empty.wav"), "");
    // The duplicate title, the file of equal bytes and the empty one. The picture is not among
    // them.
    EXPECT_EQ(report->skipped.size(), 3U);
    const std::string summary = DescribeReport(*report);
    EXPECT_NE(summary.find("imported 6 track(s)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("0/broken.mp3"), std::string::npos) << summary;
    EXPECT_NE(summary.find("short.wav is shorter than a clip"), std::string::npos) << summary;

    // The reference server loads the catalogue: one level a track, three different titles each.
    Result<SongCatalog> catalog = SongCatalog::Load(options.out / "catalog.json");
    ASSERT_TRUE(catalog.Ok()) << catalog.GetError().message;
    // All the sources lie in the folder "0", so the six tracks are all in category 0.
    EXPECT_EQ(catalog->LevelCount(0), 6U);
    std::set<std::string> rightTitles;
    for (int passID = 1; passID <= 6; ++passID) {
        const CatalogLevel* level = catalog->Level(0, passID);
        ASSERT_NE(level, nullptr);
        std::set<std::string> keys;
        // Names are compared by key, so two versions of one song would count as one and fail the
        // check for three.
        for (const std::string& name : level->names)
            keys.insert(TitleKey(name));
        EXPECT_EQ(keys.size(), 3U);
        // index tells which of the three names is right. Six different right titles over six
        // levels show that no track serves two levels.
        rightTitles.insert(level->names[static_cast<std::size_t>(level->index)]);
    }
    EXPECT_EQ(rightTitles.size(), 6U);
}

TEST(LibraryImport, TitlesOfOneSongShareAKey)
{
    struct Case { const char* a; const char* b; bool same; };
    // Case, repeated spaces, a bracketed suffix, a remaster note after a dash and full-width
    // brackets do not count. A title that is just the beginning of another, or differs in one
    // word, stays separate.
    for (const Case& c : {Case {"Moon River", "moon  river (Live)", true}, Case {"Yesterday", "Yesterday - 2009 Remaster", true},
             Case {"茉莉花", "茉莉花（现场版）", true}, Case {"茉莉花", "茉莉", false}, Case {"Let It Be", "Let It Go", false}}) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(TitleKey(c.a) == TitleKey(c.b), c.same);
    }
}

TEST(LibraryImport, CategoriesComeFromFoldersOrTheMappingAndWrongAnswersStayInTheirCategory)
{
    TempDir folder;
    const ImportOptions options = Options(folder);
    int seed = 1;
    // The first folder gets its category from its leading digit, the two Rock folders from the
    // mapping file, and a file at the top of the library falls into category 0.
    const std::map<std::string, int> expected {{"1 华语/a.flac", 1}, {"1 华语/b.flac", 1}, {"1 华语/c.flac", 1}, {"Rock/d.flac", 2},
        {"Rock/e.flac", 2}, {"Rock, Pop/f.flac", 2}, {"top.flac", 0}};
    for (const auto& [source, category] : expected) {
        TrackSpec spec;
        spec.file = options.library / source;
        spec.seconds = 24;
        // The sixth character from the end is the last one before ".flac", so "Rock/d.flac"
        // becomes "Title d" and "top.flac" becomes "Title p". The titles have to differ, or tracks
        // would be skipped as duplicates.
        spec.title = "Title " + source.substr(source.size() - 6, 1);
        spec.seed = static_cast<std::uint32_t>(seed++);
        ASSERT_TRUE(MakeTrack(spec).Ok());
    }
    // Neither folder has a category: "Misc" has no digit and no line in the mapping.
    const std::vector<std::string> unmappedFolders {"Misc", "12"}; // "12" is not category 1
    for (const std::string& unmappedFolder : unmappedFolders) {
        TrackSpec unmapped;
        unmapped.file = options.library / unmappedFolder / "g.flac";
        unmapped.seconds = 24;
        ASSERT_TRUE(MakeTrack(unmapped).Ok());
    }
    // The first line is a comment, and the quotes keep the comma inside the folder name. The file
    // is picked up from the library folder without being named in the options.
    WriteText(options.library / "categories.csv", "# folder,category\nRock,2\n\"Rock, Pop\",2\n");

    Result<ImportReport> report = ImportLibrary(options);
    ASSERT_TRUE(report.Ok()) << report.GetError().message;
    for (const auto& [source, category] : expected) {
        const ImportedTrack* track = Find(*report, source);
        ASSERT_NE(track, nullptr) << source;
        EXPECT_EQ(track->category, category) << source;
    }
    for (const std::string& unmappedFolder : unmappedFolders) {
        const std::string reason = SkipReason(*report, unmappedFolder + "/g.flac");
        EXPECT_NE(reason.find("\"" + unmappedFolder + "\" has no category"), std::string::npos)
            << unmappedFolder << ": " << reason;
    }

    Result<SongCatalog> catalog = SongCatalog::Load(options.out / "catalog.json");
    ASSERT_TRUE(catalog.Ok()) << catalog.GetError().message;
    // What follows a folder's digit names its category, a mapped folder its whole name (the
    // first in path order); files at the top and categories without a folder have none.
    EXPECT_EQ(catalog->CategoryNames(), (std::array<std::string, 4> {"", "华语", "Rock", ""}));
    // Just these two categories hold three tracks, enough to fill a level from their own titles.
    // Category 0 has a single one and is left out of this check.
    for (int type : {1, 2}) {
        std::set<std::string> ownTitles;
        for (const ImportedTrack& track : report->imported)
            if (track.category == type)
                ownTitles.insert(track.title);
        ASSERT_EQ(catalog->LevelCount(type), 3U);
        for (int passID = 1; passID <= 3; ++passID)
            for (const std::string& name : catalog->Level(type, passID)->names)
                EXPECT_TRUE(ownTitles.contains(name)) << name << " in category " << type;
    }

    // A mapping with a bad line is refused before anything is done.
    WriteText(options.library / "categories.csv", "Rock,7\n");
    // Categories go from 0 to 3, so 7 is refused, and the message names the file and the line.
    Result<ImportReport> refused = ImportLibrary(options);
    ASSERT_FALSE(refused.Ok());
    EXPECT_NE(refused.GetError().message.find("categories.csv:1"), std::string::npos) << refused.GetError().message;
}

TEST(LibraryImport, TheRightTitleSitsAtAnyPlaceAndEveryTitleIsAWrongAnswerAboutAsOften)
{
    // A large category for the statistics, and one of ten titles as the demo catalogue has.
    std::vector<ImportedTrack> tracks;
    for (const auto& [category, count] : {std::pair {0, 1000}, std::pair {1, 10}}) {
        for (int i = 0; i < count; ++i) {
            // The reference points into the vector and is good until the next emplace_back, so it
            // is used up within this round.
            ImportedTrack& track = tracks.emplace_back();
            track.title = fmt::format("Song {} of {}", i, category);
            track.category = category;
            track.source = track.title + ".flac";
            // The vector has already grown, so the numbers start at 1 and the first name is
            // 0000000000000001.mp3. Counting on over both categories keeps the names unique.
            track.song = fmt::format("{:016x}.mp3", tracks.size());
        }
    }
    std::vector<ImportedTrack> ordered;
    std::vector<std::string> warnings;
    const nlohmann::ordered_json document = CatalogDocument(tracks, ordered, warnings);
    // Each track has to produce a level, also in the small category.
    ASSERT_EQ(document["levels"].size(), tracks.size());

    for (const auto& [category, count] : {std::pair {0, 1000}, std::pair {1, 10}}) {
        SCOPED_TRACE(testing::Message() << "category " << category);
        std::array<int, 3> places {};
        std::map<std::string, int> decoys;
        // Entering each title with 0 keeps a title that is never picked in the counts. It also
        // makes the at() below throw when a wrong answer comes from the other category.
        for (const ImportedTrack& track : tracks)
            if (track.category == category)
                decoys[track.title] = 0;
        for (const auto& level : document["levels"]) {
            if (level["type"] != category)
                continue;
            const int index = level["index"].get<int>();
            ++places[static_cast<std::size_t>(index)];
            ASSERT_EQ(level["names"].size(), 3U);
            // The slot of the right title is passed over, which leaves two wrong answers a level.
            for (int slot = 0; slot < 3; ++slot)
                if (slot != index)
                    ++decoys.at(level["names"][static_cast<std::size_t>(slot)].get<std::string>());
        }
        // Three places give two degrees of freedom. With 1000 levels about 333 are expected at
        // each place; ten levels would be too few for the statistic to mean anything.
        if (count >= 1000) {
            EXPECT_LT(ChiSquareAgainstUniform(places), kChiSquareTwoDegreesOnePercent)
                << places[0] << " / " << places[1] << " / " << places[2];
        }
        // A category of n titles has n levels and hands out 2n wrong answers, so the mean is 2 for
        // both sizes: 2000 over 1000 titles, 20 over 10.
        std::vector<int> counts;
        for (const auto& [title, times] : decoys)
            counts.push_back(times);
        EXPECT_LE(MostOverMean(counts), 2.0);
    }

    // The same tracks found in another order make the same catalogue.
    std::vector<ImportedTrack> reversed(tracks.rbegin(), tracks.rend());
    std::vector<ImportedTrack> orderedAgain;
    // The choices have to follow from the tracks themselves, not from their order, or listing a
    // folder differently would reshuffle an unchanged catalogue.
    EXPECT_EQ(CatalogDocument(reversed, orderedAgain, warnings), document);
}

TEST(LibraryImport, ASecondRunEncodesOnlyWhatChanged)
{
    TempDir folder;
    const ImportOptions options = Options(folder);
    std::vector<TrackSpec> specs;
    for (int i = 0; i < 4; ++i) {
        TrackSpec spec;
        spec.file = options.library / ("0/track" + std::to_string(i) + ".wav");
        spec.container = Container::Wav;
        spec.seconds = 24;
        spec.title = "Song " + std::to_string(i);
        spec.seed = static_cast<std::uint32_t>(i + 10);
        ASSERT_TRUE(MakeTrack(spec).Ok());
        // The spec is kept so that one track can be made again below with a single field changed.
        specs.push_back(spec);
    }
    Result<ImportReport> first = ImportLibrary(options);
    ASSERT_TRUE(first.Ok()) << first.GetError().message;
    // The name is copied before the second run, so the old clip can be looked up after its track
    // has a new one.
    const std::string oldSong = Find(*first, "0/track1.wav")->song;

    specs[1].title = "Song One Renamed";
    // The seed stays the same, so the title is all that differs. That is enough for the file to
    // count as changed and be encoded again.
    ASSERT_TRUE(MakeTrack(specs[1]).Ok());
    // With one source gone, 3 of the 4 tracks remain, and its clip has to go with it.
    std::filesystem::remove(specs[3].file);
    Result<ImportReport> second = ImportLibrary(options);
    ASSERT_TRUE(second.Ok()) << second.GetError().message;
    ASSERT_EQ(second->imported.size(), 3U);
    for (const ImportedTrack& track : second->imported)
        EXPECT_EQ(track.encoded, track.source == "0/track1.wav") << track.source;
    EXPECT_EQ(Find(*second, "0/track1.wav")->title, "Song One Renamed");
    EXPECT_EQ(Find(*second, "0/track0.wav")->title, "Song 0") << "titles of kept clips come from the saved state";
    std::size_t songs = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(options.out / "songs"))
        ++songs;
    // The clips of tracks 0, 1 and 2 remain; the earlier clip of track 1 and that of the removed
    // track 3 are gone.
    EXPECT_EQ(songs, 3U) << "clips no track uses are removed";
    EXPECT_FALSE(std::filesystem::exists(options.out / "songs" / oldSong));
}

TEST(LibraryImport, AFullDiskStopsTheRunWithTheSystemsReason)
{
    TempDir folder;
    const ImportOptions options = Options(folder);
    for (int i = 0; i < 3; ++i) {
        TrackSpec spec;
        spec.file = options.library / ("track" + std::to_string(i) + ".wav");
        spec.container = Container::Wav;
        spec.seconds = 22;
        spec.title = "Song " + std::to_string(i);
        spec.seed = static_cast<std::uint32_t>(i + 30);
        ASSERT_TRUE(MakeTrack(spec).Ok());
    }
    Result<ImportReport> first = ImportLibrary(options);
    ASSERT_TRUE(first.Ok()) << first.GetError().message;
    // The state that each stopped run has to leave untouched, compared as parsed JSON and not byte
    // by byte.
    const std::string catalog = ReadJson(options.out / "catalog.json").dump();

    // Writing to /dev/full fails as a full disk does: the clip, then the catalogue.
    const std::filesystem::path song = options.out / "songs" / Find(*first, "track1.wav")->song;
    // Without its clip the track has to be encoded again, which forces the next run to write a
    // file in the songs folder.
    std::filesystem::remove(song);
    std::filesystem::path partial = song;
    // The importer writes to the name with ".partial" added. A link to the device under that name
    // makes precisely that write fail.
    partial += ".partial";
    // The order matters: in the first round the missing clip stops the run. In the second the clip
    // can be written, so the run gets as far as the catalogue and fails there.
    for (const std::filesystem::path& full : {partial, options.out / "catalog.json.partial"}) {
        SCOPED_TRACE(full.filename().string());
        std::filesystem::create_symlink("/dev/full", full);
        Result<ImportReport> stopped = ImportLibrary(options);
        ASSERT_FALSE(stopped.Ok());
        const std::string& message = stopped.GetError().message;
        EXPECT_NE(message.find(full.string()), std::string::npos) << message;
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
        EXPECT_EQ(ReadJson(options.out / "catalog.json").dump(), catalog);
        // This removes the link and not the device behind it. If the run has already cleaned it
        // up, remove does nothing and raises no error.
        std::filesystem::remove(full);
    }
    EXPECT_TRUE(ImportLibrary(options).Ok()) << "room again: the run goes through";
}

// Folders are listed as well as files, so an empty folder left behind shows up in a comparison.
// The folder has to exist, or the iterator throws.
std::set<std::string> FilesUnder(const std::filesystem::path& folder)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files.insert(entry.path().lexically_relative(folder).generic_string());
    return files;
}

// The titles carry the seed, so batches made with different seeds share none. Track i uses seed +
// i: the seeds 40, 50 and 60 lie far enough apart for 3, 2 and 4 tracks. The ASSERT leaves this
// helper and not the calling test.
void MakeTracks(const std::filesystem::path& library, int count, std::uint32_t seed)
{
    for (int i = 0; i < count; ++i) {
        TrackSpec spec;
        spec.file = library / ("track" + std::to_string(i) + ".wav");
        spec.container = Container::Wav;
        spec.seconds = 21;
        spec.title = "Song " + std::to_string(seed) + " " + std::to_string(i);
        spec.seed = seed + static_cast<std::uint32_t>(i);
        ASSERT_TRUE(MakeTrack(spec).Ok());
    }
}

TEST(LibraryImport, AFailedRunLeavesTheOutputFolderAsItFoundIt)
{
    TempDir folder;
    MakeTracks(folder / "first", 3, 40);
    MakeTracks(folder / "few", 2, 50);
    MakeTracks(folder / "more", 4, 60);
    WriteText(folder / "bad.csv", "Rock,2\nJazz,9\n");
    ImportOptions first = Options(folder);
    first.library = folder / "first";
    ASSERT_TRUE(ImportLibrary(first).Ok());
    // The listing after a run that went through. It holds paths and not contents, so it reveals
    // added or missing files.
    const std::set<std::string> catalogFiles = FilesUnder(first.out);

    struct Case {
        std::string what;
        std::string library;
        bool badMapping;
        bool stop;
        std::string message;
    };
    // The library "few" has two titles where a level needs three, while "more" has four, so its
    // runs can fail just through the mapping or the stop.
    const std::vector<Case> cases {
        {"a bad mapping line", "more", true, false, "bad.csv:2"},
        {"too few titles", "few", false, false, "3 different titles"},
        {"stopped after a file", "more", false, true, "stopped after"},
    };
    for (const Case& c : cases) {
        // Each fault runs twice, into a folder that does not exist yet and into one that holds a
        // catalogue, which makes six failed runs over the same library files.
        for (const std::filesystem::path& out : {folder / "fresh", first.out}) {
            SCOPED_TRACE(c.what + " into " + out.filename().string());
            ImportOptions options = Options(folder);
            options.library = folder / c.library;
            options.out = out;
            // The mapping lies outside the library here, so its path has to be given.
            if (c.badMapping)
                options.categories = folder / "bad.csv";
            // Atomic, so the count stays right whichever threads report progress and ask whether
            // to stop.
            std::atomic<int> done = 0;
            // The run is asked to stop once a first file has been reported. By then work has been
            // done, and that is what has to be cleared away.
            if (c.stop)
                options.stopRequested = [&done] { return done > 0; };
            Result<ImportReport> failed = ImportLibrary(options, [&](std::size_t, std::size_t, const std::string&) { ++done; });
            ASSERT_FALSE(failed.Ok());
            EXPECT_NE(failed.GetError().message.find(c.message), std::string::npos) << failed.GetError().message;
            if (out == first.out)
                EXPECT_EQ(FilesUnder(out), catalogFiles) << "no stray clips";
            else
                EXPECT_FALSE(std::filesystem::exists(out)) << "no empty folders";
        }
    }
    // After all the failed runs the earlier output still has to serve as the base of a normal one.
    EXPECT_TRUE(ImportLibrary(first).Ok());
}

TEST(LibraryImport, BadTargetsAndTooFewTitlesFailClearlyAndLoseNothing)
{
    TempDir folder;
    ImportOptions options = Options(folder);
    for (int i = 0; i < 3; ++i) {
        TrackSpec spec;
        spec.file = options.library / ("track" + std::to_string(i) + ".flac");
        spec.seconds = 22;
        spec.title = "Song " + std::to_string(i);
        spec.seed = static_cast<std::uint32_t>(i + 20);
        ASSERT_TRUE(MakeTrack(spec).Ok());
    }
    ASSERT_TRUE(ImportLibrary(options).Ok());
    // Taken after a good run, so there is a catalogue that the failed run could damage.
    const std::string catalog = ReadJson(options.out / "catalog.json").dump();

    // Two of the three now share a title: too few for a level, and the catalogue stays.
    TrackSpec retitled;
    retitled.file = options.library / "track2.flac";
    retitled.seconds = 22;
    // The suffix in brackets does not count towards the key, so this is "Song 1" again, and the
    // three tracks have just two titles between them.
    retitled.title = "Song 1 (Live)";
    ASSERT_TRUE(MakeTrack(retitled).Ok());
    Result<ImportReport> tooFew = ImportLibrary(options);
    ASSERT_FALSE(tooFew.Ok());
    EXPECT_NE(tooFew.GetError().message.find("3 different titles"), std::string::npos) << tooFew.GetError().message;
    EXPECT_EQ(ReadJson(options.out / "catalog.json").dump(), catalog);

    WriteText(folder / "a file", "");
    // A plain file cannot serve as the output folder, nor can a folder be made beneath it.
    for (const std::filesystem::path& out : {folder / "a file", folder / "a file" / "below"}) {
        options.out = out;
        Result<ImportReport> refused = ImportLibrary(options);
        ASSERT_FALSE(refused.Ok()) << out;
        // The library still has too few titles at this point, so a message with the output path
        // shows that the target is reported ahead of that fault.
        EXPECT_NE(refused.GetError().message.find(out.string()), std::string::npos) << refused.GetError().message;
    }
    // The output is set back to a usable folder, which leaves the missing library as the cause of
    // the failure.
    options.out = folder / "catalog";
    options.library = folder / "nowhere";
    Result<ImportReport> noLibrary = ImportLibrary(options);
    ASSERT_FALSE(noLibrary.Ok());
    EXPECT_NE(noLibrary.GetError().message.find("not a folder"), std::string::npos);
}

} // namespace
