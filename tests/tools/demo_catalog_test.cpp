// The demo catalogue: its note data, what the build renders from it, and the server playing it
// when given no catalogue.

#include "engine/audio/mp3_decoder.h"
#include "server/game_server_routes.h"
#include "server/server_options.h"
#include "tests/support/temp_dir.h"
#include "tools/demo_songs.h"
#include "tools/import/library_import.h"

#include <gtest/gtest.h>
#include <kiss_fftr.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, not an error, so a wrong path shows up
// later, in the checks on the parsed songs.
std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The strongest spectral peak of stretches of a clip's mid channel (Hann window, zero-padded
/// so the peak falls between bins precisely enough to tell semitones apart at 60 Hz).
class PeakTracker {
public:
    // At 44100 Hz the bins lie 44100 / 32768 = 1.35 Hz apart, while a semitone above 60 Hz is 3.57
    // Hz wide. The 2048 samples of a window alone would give bins of 21.5 Hz.
    static constexpr std::size_t kPadded = 32768;

    // A real transform of n samples yields n / 2 + 1 bins, hence the size of the output. The plan
    // is allocated once and reused for each window, and kiss_fftr_free releases it.
    PeakTracker()
        : fft(kiss_fftr_alloc(static_cast<int>(kPadded), 0, nullptr, nullptr), &kiss_fftr_free)
        , input(kPadded)
        , bins(kPadded / 2 + 1)
    {
    }

    /// Hertz of the strongest peak between 60 Hz and 4 kHz of the window samples from first on.
    double StrongestHertz(const AudioClip& clip, std::int64_t first, std::size_t window)
    {
        // Clearing the whole buffer wipes the window before it and leaves the zeros that pad this
        // one. The window has to be at least 2 samples, as the Hann formula divides by window - 1,
        // and at most kPadded.
        std::fill(input.begin(), input.end(), 0.0f);
        for (std::size_t i = 0; i < window; ++i) {
            const auto frame = first + static_cast<std::int64_t>(i);
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(window - 1));
            // Half the sum of channels 0 and 1 is the mid channel, so the clip has to be stereo.
            input[i] = static_cast<float>(hann * 0.5 * (clip.Sample(frame, 0) + clip.Sample(frame, 1)));
        }
        kiss_fftr(fft.get(), input.data(), bins.data());
        const double binHertz = static_cast<double>(clip.SampleRate()) / kPadded;
        // At 44100 Hz the search runs from bin 44 (59.2 Hz) to bin 2972 (just under 4 kHz). Both
        // ends are rounded down.
        const auto low = static_cast<std::size_t>(60 / binHertz);
        const auto high = static_cast<std::size_t>(4000 / binHertz);
        std::size_t best = low;
        // Starting below zero lets the first bin win even in silence, so a silent window returns
        // about 59 Hz and not an undefined value. Of equal peaks the lowest stays, since the
        // comparison is strict.
        double bestPower = -1;
        for (std::size_t bin = low; bin <= high; ++bin) {
            const double power = bins[bin].r * bins[bin].r + bins[bin].i * bins[bin].i;
            if (power > bestPower) {
                bestPower = power;
                best = bin;
            }
        }
        return static_cast<double>(best) * binHertz;
    }

private:
    std::unique_ptr<kiss_fftr_state, decltype(&kiss_fftr_free)> fft;
    std::vector<float> input;
    std::vector<kiss_fft_cpx> bins;
};

/// Whether hertz is the note's fundamental or one of its octaves above (its second and fourth
/// harmonics), within a quarter tone: the melody voice's own partials, which no lower voice
/// can stand in for.
bool IsTheNote(double hertz, int pitch)
{
    // Pitch 69 is the A of 440 Hz and 12 steps double the frequency, so pitch 60 gives 261.6 Hz.
    const double fundamental = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
    // The logarithm turns the ratio into semitones, and 0.5 of one is a quarter tone. For pitch
    // 60, a peak at 523 Hz matches the octave, while 785 Hz, the third harmonic, lies 7 semitones
    // above one candidate and 5 below the next and is refused.
    for (const double octave : {1.0, 2.0, 4.0})
        if (std::abs(12 * std::log2(hertz / (fundamental * octave))) < 0.5)
            return true;
    return false;
}

// A song text of nine lines in which the meter, the melody and the chords vary, so a fault that
// the parser reports comes from what the test passed in.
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
    std::set<std::string> keys;
    for (const DemoSong& song : *songs) {
        // The category is used as an index, so it has to be 0 to 3.
        ++perCategory[static_cast<std::size_t>(song.category)];
        // insert reports false for a key that is already there. Comparing keys and not titles also
        // catches two pieces that differ just in case, spacing or a bracketed suffix.
        EXPECT_TRUE(keys.insert(TitleKey(song.title)).second) << song.title;
        EXPECT_FALSE(song.source.empty()) << song.title;
        EXPECT_GE(song.arrangement.melody.size(), 8U) << song.title;
    }
    for (int count : perCategory)
        EXPECT_GE(count, 10);
    EXPECT_TRUE(keys.contains(TitleKey("茉莉花")) && keys.contains(TitleKey("两只老虎")) && keys.contains(TitleKey("欢乐颂")));
}

// The bars have 4 beats. The lone "5," is a pickup and sits on the last beat of its bar, beat 3.
// "1." lasts 1.5 beats from beat 4, each underscore halves a note, and a dash adds a beat. The 0
// is a rest: it takes beat 9 and leaves no entry, so eight notes remain.
TEST(DemoCatalog, TheNotationReadsPickupsAndHeldNotesAndNamesTheLineOfAFault)
{
    Result<std::vector<DemoSong>> read = ParseDemoSongs(Piece("5, | 1. 2_ 3 - | #4'_ 5,__ b7__ 0 6 -", "5 | 1 | 4m"));
    ASSERT_TRUE(read.Ok()) << read.GetError().message;
    const Arrangement& arrangement = read->front().arrangement;
    ASSERT_EQ(arrangement.melody.size(), 8U);
    // Beat, length in beats, and pitch in semitones from the key note. The degree 4 is 5 semitones
    // up, so #4' is 5 + 1 + 12 = 18; "5," is 7 - 12 = -5; b7 is 11 - 1 = 10.
    const std::vector<std::tuple<double, double, int>> expected {
        {3, 1, -5}, {4, 1.5, 0}, {5.5, 0.5, 2}, {6, 2, 4}, {8, 0.5, 18}, {8.5, 0.25, -5}, {8.75, 0.25, 10}, {10, 2, 9}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(arrangement.melody[i].beat, std::get<0>(expected[i]));
        EXPECT_DOUBLE_EQ(arrangement.melody[i].beats, std::get<1>(expected[i]));
        EXPECT_EQ(arrangement.melody[i].pitch, std::get<2>(expected[i]));
    }
    ASSERT_EQ(arrangement.chords.size(), 3U);
    // Chord roots use the same semitone count, so the degree 5 is 7 and the degree 4 is 5.
    EXPECT_EQ(arrangement.chords[0].root, 7);
    EXPECT_FALSE(arrangement.chords[0].minor);
    EXPECT_EQ(arrangement.chords[2].root, 5);
    EXPECT_TRUE(arrangement.chords[2].minor);

    struct Case { std::string text; std::string named; };
    // A short first bar is read as a pickup, but a second bar of 3 beats is a fault. The other
    // cases break a note, the number of chords, a chord, the meter and a field name, and the
    // message has to point at the culprit.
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
    Result<std::unique_ptr<GameServerRoutes>> routes = GameServerRoutes::ForOptions(ServerOptions {});
    ASSERT_TRUE(routes.Ok()) << routes.GetError().message;
    const SongCatalog& catalog = (*routes)->Catalog();
    // The clips are looked for beside the default catalogue file, which is where the next test
    // reads them too.
    EXPECT_EQ(catalog.SongsDir(), GameServerRoutes::DefaultCatalog().parent_path() / "songs");
    Result<std::vector<DemoSong>> songs = ParseDemoSongs(ReadText(SourceDir() / "tools" / "demo_songs.txt"));
    ASSERT_TRUE(songs.Ok());
    // One level for each piece, so none was dropped on the way from the note data to the
    // catalogue.
    EXPECT_EQ(catalog.TotalLevels(), songs->size());
    std::set<std::string> titles;
    for (const DemoSong& song : *songs)
        titles.insert(song.title);
    for (int type = 0; type < SongCatalog::kCategories; ++type) {
        // Levels count from 1 within a category, so the last valid number is the level count
        // itself.
        for (int passID = 1; passID <= static_cast<int>(catalog.LevelCount(type)); ++passID) {
            const CatalogLevel* level = catalog.Level(type, passID);
            SCOPED_TRACE(level->song);
            // Wrong answers are checked as well as the right one: each name on offer has to be a
            // title of the demo.
            for (const std::string& name : level->names)
                EXPECT_TRUE(titles.contains(name)) << name;
            Result<AudioClip> clip = Mp3Decoder::DecodeFile(catalog.SongsDir() / level->song);
            ASSERT_TRUE(clip.Ok()) << clip.GetError().message;
            EXPECT_GE(clip->Length(), 20);
            EXPECT_LE(clip->Length(), 31);
        }
    }
}

TEST(DemoCatalog, EveryPieceSoundsItsWrittenMelodyAsTheStrongestPitch)
{
    Result<std::vector<DemoSong>> songs = ParseDemoSongs(ReadText(SourceDir() / "tools" / "demo_songs.txt"));
    ASSERT_TRUE(songs.Ok()) << songs.GetError().message;
    const std::filesystem::path folder = GameServerRoutes::DefaultCatalog().parent_path() / "songs";
    PeakTracker tracker;
    for (std::size_t index = 0; index < songs->size(); ++index) {
        const DemoSong& song = (*songs)[index];
        SCOPED_TRACE(song.title);
        // The file name is derived from the place of the piece in the note data, so the songs have
        // to be walked in file order for each clip to be compared with its own melody.
        Result<AudioClip> clip = Mp3Decoder::DecodeFile(folder / DemoSongFile(index));
        ASSERT_TRUE(clip.Ok()) << clip.GetError().message;
        const double rate = clip->SampleRate();
        // Frames of 2048 samples (46 ms) every 30 ms inside each note, past its first 40 ms
        // (the attack and the previous note's ring); a note too short for one is passed over.
        constexpr std::size_t kWindow = 2048;
        const double windowSeconds = kWindow / rate;
        int frames = 0;
        int heard = 0;
        // The timeline gives starts and lengths in seconds and pitches as note numbers on the
        // scale where 69 is 440 Hz, unlike the pitches relative to the key in the parsed
        // arrangement.
        for (const SoundedNote& note : MelodyTimeline(song.plan, song.arrangement, kDemoMinSeconds)) {
            // A note of 0.25 s is measured at 0.04, 0.07, 0.10, 0.13, 0.16 and 0.19 s, six frames,
            // since the window has to end inside the note. A note under about 0.086 s gets none.
            for (double at = note.start + 0.04; at + windowSeconds <= note.start + note.seconds; at += 0.03) {
                ++frames;
                if (IsTheNote(tracker.StrongestHertz(*clip, static_cast<std::int64_t>(at * rate), kWindow), note.pitch))
                    ++heard;
            }
        }
        // Guards the division below against zero and keeps a share from being judged on a handful
        // of frames.
        ASSERT_GT(frames, 50);
        const double share = static_cast<double>(heard) / frames;
        std::printf("melody heard: %-12s %4d of %4d frames (%.0f %%)\n", song.title.c_str(), heard, frames, 100 * share);
        // A fifth of the frames may go to another voice: 80 heard out of 100 pass, 79 do not.
        EXPECT_GE(share, 0.8) << heard << " of " << frames << " frames";
    }
}

} // namespace
