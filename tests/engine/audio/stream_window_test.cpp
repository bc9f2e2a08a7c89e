/*
 * Compares clips streamed from their file with the same file decoded whole, first through
 * StreamWindow alone and then through complete sources and mixers. The fixture opens one song both
 * ways, and the tests read the two side by side, so any difference in seeking, looping or looking
 * back shows as a sample mismatch. The remaining tests use temporary files to cover opening
 * failures: missing, damaged or non-audio files, and a file removed after its clip was opened.
 */
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/mp3_decoder.h"
#include "engine/audio/stream_window.h"
#include "engine/core/log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

// Streamed clips: decoded from their file while they play, they must sound exactly like the
// same file decoded whole, wherever the player goes in them.

namespace {

std::filesystem::path Song() { return BuildDir() / "assets" / "LocalMusic" / "1_4.text"; }

/// The same clip decoded whole and opened as a stream.
struct StreamFixture : testing::Test {
    // A failed ASSERT here keeps the test body from running, so tests can use both clips without
    // checking them again.
    void SetUp() override
    {
        Result<AudioClip> decodedClip = Mp3Decoder::DecodeFile(Song());
        Result<AudioClip> streamedClip = Mp3Decoder::OpenStream(Song(), "1_4");
        ASSERT_TRUE(decodedClip) << decodedClip.GetError().message;
        ASSERT_TRUE(streamedClip) << streamedClip.GetError().message;
        decoded = std::move(*decodedClip);
        streamed = std::move(*streamedClip);
    }

    AudioClip decoded;
    AudioClip streamed;
};

/// The largest difference, in 16-bit steps, between two mixes.
int WorstStep(const std::vector<float>& a, const std::vector<float>& b)
{
    // Differences are rounded to whole steps of 1/32768, so 0 means the mixes differ by less than
    // half a step. Both vectors must have the same length, as only the first one's is used.
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(a[i] - b[i]) * 32768)));
    return worst;
}

} // namespace

TEST_F(StreamFixture, OpeningScansTheFileButHoldsNoSamples)
{
    EXPECT_TRUE(streamed.IsStreamed());
    EXPECT_FALSE(decoded.IsStreamed());
    EXPECT_EQ(streamed.File(), Song());
    EXPECT_TRUE(streamed.Samples().empty());
    EXPECT_EQ(streamed.SampleRate(), decoded.SampleRate());
    EXPECT_EQ(streamed.Channels(), decoded.Channels());
    EXPECT_EQ(streamed.Frames(), decoded.Frames()) << "the exact length, not an estimate";
    // Equality covers how a clip is held, not just how it sounds: the streamed clip differs from
    // its decoded twin but equals its own copy.
    EXPECT_FALSE(streamed == decoded);
    EXPECT_TRUE(streamed == AudioClip(streamed));
}

TEST_F(StreamFixture, WindowReadsEveryFrameAsTheWholeDecode)
{
    Result<std::unique_ptr<StreamWindow>> opened = StreamWindow::Open(streamed);
    ASSERT_TRUE(opened) << opened.GetError().message;
    // The first dereference opens the Result and the second the unique_ptr. The Result keeps
    // ownership, so the reference is good for as long as opened lives.
    StreamWindow& window = **opened;
    const std::int64_t frames = decoded.Frames();

    // Straight through the first five seconds: the window reads on without seeking.
    const std::int64_t fiveSeconds = 5 * decoded.SampleRate();
    for (std::int64_t frame = 0; frame < fiveSeconds; ++frame) {
        // ASSERT stops at the first wrong sample; after one slip nearly every later frame would
        // differ as well and flood the output.
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ(window.Sample(frame, channel), decoded.Sample(frame, channel)) << "frame " << frame;
    }
    EXPECT_EQ(window.Seeks(), 0);

    struct Jump {
        const char* what;
        std::int64_t frame;
    };
    // Each jump starts from where the previous one stopped, so their order matters. The first aims
    // ten frames inside the far edge of the history kept behind the reader, the second well before
    // it.
    for (const Jump& jump : {Jump {"back within the history", fiveSeconds - StreamWindow::kHistoryFrames + 10}, Jump {"back past it", 1000},
             Jump {"far ahead", frames / 2}, Jump {"the last frames", frames - 700}, Jump {"the first frame", 0}}) {
        SCOPED_TRACE(jump.what);
        // The limit keeps the read inside the clip: from 700 frames before the end only 700 are
        // compared, not 3000.
        for (std::int64_t frame = jump.frame; frame < std::min(frames, jump.frame + 3000); ++frame)
            ASSERT_EQ(window.Sample(frame, 1), decoded.Sample(frame, 1)) << "frame " << frame;
    }
    EXPECT_EQ(window.Sample(frames, 0), 0.0f) << "past the end is silence";
    EXPECT_EQ(window.Sample(-1, 0), 0.0f);
    // Asked for after two reads outside the clip, so it shows that those left the window able to
    // serve a valid frame.
    EXPECT_EQ(window.Sample(frames - 1, 0), decoded.Sample(frames - 1, 0)) << "and does not spoil the window";
}

TEST_F(StreamFixture, PlayerSoundsTheSameThroughPlaySeekLoopAndLookBack)
{
    // Each source gets a mixer of its own; in a shared one the two signals would be summed and
    // could not be compared.
    AudioMixer mixerOfDecoded;
    AudioMixer mixerOfStreamed;
    AudioSource fromMemory(mixerOfDecoded);
    AudioSource fromFile(mixerOfStreamed);
    fromMemory.SetClip(decoded);
    fromFile.SetClip(streamed);
    std::vector<float> heard(1024 * AudioMixer::kChannels);
    std::vector<float> expected(heard.size());
    const auto compareFor = [&](double seconds) {
        // The cast drops a partial block, so slightly less than the given time is played, by the
        // same amount on both sides.
        const auto blocks = static_cast<int>(seconds * AudioMixer::kDefaultSampleRate / 1024);
        for (int block = 0; block < blocks; ++block) {
            mixerOfDecoded.Mix(expected);
            mixerOfStreamed.Mix(heard);
            // A failed ASSERT leaves only this lambda, so the steps after it still run and report
            // under their own names.
            ASSERT_EQ(WorstStep(heard, expected), 0) << "block " << block;
        }
        std::vector<float> recent(2048);
        std::vector<float> recentExpected(recent.size());
        // Right after a jump the look-back reaches for frames before the new position, which the
        // stream must supply just as the decoded clip does.
        fromFile.ReadRecentSamples(1, recent);
        fromMemory.ReadRecentSamples(1, recentExpected);
        EXPECT_EQ(recent, recentExpected) << "what the spectrum looks back at";
        EXPECT_DOUBLE_EQ(fromFile.Time(), fromMemory.Time());
    };

    struct Step {
        const char* what;
        std::function<void(AudioSource&)> act;
        double seconds;
    };
    const double length = decoded.Length();
    // The steps build on each other: the seeks rely on the first step's Play, and the half volume
    // stays in force for the loop.
    const std::vector<Step> steps {
        {"from the start", [](AudioSource& source) { source.Play(); }, 2.0},
        {"jumped ahead", [](AudioSource& source) { source.SetTime(9.3); }, 1.0},
        {"jumped back", [](AudioSource& source) { source.SetTime(1.1); }, 0.5},
        {"half volume", [](AudioSource& source) { source.SetVolume(0.5f); }, 0.5},
        {"looping over the end", [length](AudioSource& source) {
             // Looping is set before Play so that the end is not taken as a stop. Starting 0.4 s
             // before the end and playing about 1 s leaves the position near 0.6 s, which the
             // final check relies on.
             source.SetLoop(true);
             source.Play(length - 0.4);
         }, 1.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both sources take the same action before either is mixed, which keeps them in step frame
        // for frame.
        step.act(fromMemory);
        step.act(fromFile);
        compareFor(step.seconds);
    }
    EXPECT_TRUE(fromFile.IsPlaying());
    EXPECT_LT(fromFile.Time(), 1.0) << "it went round";
}

TEST(StreamedClip, FilesThatCannotBeReadAreErrorsAndPlayNothing)
{
    TempDir folder;
    {
        // The temporary stream closes at the end of the statement, so the page is on disk before
        // it is opened as a clip.
        std::ofstream(folder / "page.mp3") << "<html><body>404 Not Found</body></html>";
    }
    for (const char* name : {"absent.mp3", "page.mp3"}) {
        SCOPED_TRACE(name);
        const Result<AudioClip> clip = Mp3Decoder::OpenStream(folder / name, "music");
        ASSERT_FALSE(clip);
        // The message must name the file, not the clip name "music" passed to OpenStream.
        EXPECT_NE(clip.GetError().message.find(name), std::string::npos) << clip.GetError().message;
    }

    // A file gone between opening the clip and playing it: the first player still has the
    // reader the clip was opened with; a later one says so and stays quiet.
    std::filesystem::copy_file(Song(), folder / "song.mp3");
    Result<AudioClip> clip = Mp3Decoder::OpenStream(folder / "song.mp3", "music");
    ASSERT_TRUE(clip) << clip.GetError().message;
    // Removing a file takes away its name, while a reader that already has it open can go on
    // reading. Opening by path fails from here on.
    std::filesystem::remove(folder / "song.mp3");
    LogCapture log;
    AudioMixer mixer;
    AudioSource first(mixer);
    first.SetClip(AudioClip(*clip)); // a copy: any copy hands the reader on once
    first.Play();
    std::vector<float> mix(1024 * AudioMixer::kChannels);
    mixer.Mix(mix);
    EXPECT_TRUE(first.IsPlaying());
    EXPECT_TRUE(std::any_of(mix.begin(), mix.end(), [](float value) { return value != 0.0f; })) << "it sounds";

    AudioSource later(mixer);
    // The first source has already taken the reader, so this one has to open the path again and
    // finds nothing. It ends up with an empty clip, and Play then has nothing to start.
    later.SetClip(*clip);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "clip music plays nothing"));
    EXPECT_TRUE(later.Clip().Empty());
    later.Play();
    EXPECT_FALSE(later.IsPlaying());
}

TEST(StreamedClip, ACheckedStreamFailsWhereTheWholeDecodeFailsAndOtherwiseHoldsNoSamples)
{
    TempDir folder;
    std::string song;
    {
        std::ifstream in(Song(), std::ios::binary);
        song.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(song.size(), 100000u);
    // The stream is a temporary, so the data is flushed and closed before the path is returned and
    // decoded.
    const auto write = [&folder](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    };

    const Result<AudioClip> whole = Mp3Decoder::OpenCheckedStream(write("whole.mp3", song), "whole");
    ASSERT_TRUE(whole) << whole.GetError().message;
    EXPECT_TRUE(whole->IsStreamed());
    EXPECT_TRUE(whole->Samples().empty());
    EXPECT_EQ(whole->Name(), "whole");
    EXPECT_EQ(whole->Frames(), Mp3Decoder::DecodeFile(Song())->Frames());

    struct Case {
        const char* name;
        std::string bytes;
        bool scanPasses; // opening without the check would take it for a song
    };
    // The two cut songs still look like MP3 to the opening scan and fail only when checked in
    // full; the page and the empty file are turned away by the scan itself.
    const Case cases[] = {
        {"half-song.mp3", song.substr(0, song.size() / 2), true},
        {"cut-mid-frame.mp3", song.substr(0, song.size() - 1500), true},
        {"web-page.mp3", "<html><body>404 Not Found</body></html>", false},
        {"empty.mp3", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = write(c.name, c.bytes);
        // Confirms first that the whole decode rejects the file, since that is the standard the
        // checked stream is held to.
        ASSERT_FALSE(Mp3Decoder::DecodeFile(file));
        const Result<AudioClip> clip = Mp3Decoder::OpenCheckedStream(file, "song");
        ASSERT_FALSE(clip);
        EXPECT_NE(clip.GetError().message.find(c.name), std::string::npos) << clip.GetError().message;
        // Opens the same file without the check, which shows that for the cut songs it is the
        // check, not the scan, that catches the damage.
        EXPECT_EQ(static_cast<bool>(Mp3Decoder::OpenStream(file, "song")), c.scanPasses);
    }
}
