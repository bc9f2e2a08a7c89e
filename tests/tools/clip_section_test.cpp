// Where a clip is cut: past the introduction, on the loud repeated part, better than the
// first twenty seconds.

#include "tests/support/import/track_maker.h"
#include "tests/support/temp_dir.h"
#include "tools/import/audio_file.h"
#include "tools/import/clip_section.h"

#include <gtest/gtest.h>

namespace {

TEST(ClipSection, TheChosenSectionSkipsTheIntroAndCoversTheChorus)
{
    struct Case { double intro; double part; double seconds; std::uint32_t seed; };
    // The last is hardly a clip longer than its intro: the best window starts where the intro
    // ends, a second after one of its chords.
    for (const Case& c :
        {Case {12, 8, 70, 1}, Case {20, 10, 90, 2}, Case {4, 6, 60, 3}, Case {0, 8, 64, 4}, Case {10, 10, 34, 2}}) {
        SCOPED_TRACE(testing::Message() << c.intro << " s intro, " << c.part << " s parts, seed " << c.seed);
        TempDir folder;
        TrackSpec spec;
        spec.file = folder / "track.wav";
        spec.container = Container::Wav;
        spec.introSeconds = c.intro;
        spec.partSeconds = c.part;
        spec.seconds = c.seconds;
        spec.seed = c.seed;
        ASSERT_TRUE(MakeTrack(spec).Ok());
        Result<PcmAudio> audio = ReadAudioFile(spec.file);
        ASSERT_TRUE(audio.Ok()) << audio.GetError().message;

        const SectionAnalysis analysis(audio->Mono(), audio->rate);
        const SectionChoice choice = analysis.Choose(22);
        EXPECT_NEAR(choice.introEnd, c.intro, 1.5);
        EXPECT_GE(choice.start, choice.introEnd) << "the snap onto an onset stays out of the intro";
        EXPECT_LE(choice.start + choice.seconds, c.seconds + 0.01);
        double most = 0;
        for (double start = 0; start + 22 <= c.seconds; start += 0.25)
            most = std::max(most, ChorusOverlap(spec, start, 22));
        EXPECT_GE(ChorusOverlap(spec, choice.start, 22), 0.8 * most) << "start " << choice.start;
        EXPECT_GT(choice.score, analysis.WindowScore(0, 20));
        EXPECT_GT(ChorusOverlap(spec, choice.start, 20), ChorusOverlap(spec, 0, 20));
    }
}

TEST(ClipSection, ATrackShorterThanAClipIsTakenWhole)
{
    // Ten seconds of a constant level, less than the 22 asked for.
    std::vector<float> mono(44100 * 10, 0.1f);
    const SectionChoice choice = SectionAnalysis(mono, 44100).Choose(22);
    EXPECT_EQ(choice.start, 0);
    EXPECT_NEAR(choice.seconds, 10, 0.25);
}

} // namespace
