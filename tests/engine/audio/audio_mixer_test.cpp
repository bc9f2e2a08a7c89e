/*
 * Checks how AudioSource objects are mixed, timed and looped by an AudioMixer, with no sound
 * hardware involved. Tests attach sources to the fixture's mixer and then pull frames from it,
 * either through Mix, which returns the samples, or through Advance, which steps the headless
 * device and leaves its peak to read. Both pulls move the same sources forward, so playback time
 * adds up across them. Constant clips turn the output into a reading of gain, and Ramp clips turn
 * it into a reading of position.
 */
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/null_audio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// One step of 1/60 s is exactly 735 frames at this rate, so stepped playback lands on whole frames
// and times can be compared without a tolerance.
constexpr int kRate = 44100;

/// A clip whose every sample is value: the mix then reads back gains directly.
AudioClip Constant(float value, double seconds, int channels = 2, int rate = kRate)
{
    // The cast drops a partial frame; 0.01 s at 44100 gives 441 frames, stored as 882 values for
    // two channels.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    return AudioClip("constant", rate, channels, std::vector<float>(frames * static_cast<std::size_t>(channels), value));
}

/// A mono clip whose sample i is the 16-bit value i (i / 32768), so the mix shows exactly where
/// in the clip it read.
AudioClip Ramp(std::size_t frames, int rate = kRate)
{
    // A clip longer than 32768 frames would wrap to negative values and break the match with
    // RampAt; the longest ramp used here has 30000.
    std::vector<std::int16_t> values(frames);
    for (std::size_t i = 0; i < frames; ++i)
        values[i] = static_cast<std::int16_t>(i);
    return AudioClip("ramp", rate, 1, std::move(values));
}

/// The mixed value of ramp frame `frame` at full volume.
constexpr float RampAt(double frame) { return static_cast<float>(frame / 32768); }

/// A mixer with a headless device stepped at 60 frames a second.
struct MixerFixture : testing::Test {
    AudioMixer mixer {kRate};
    NullAudioDevice device {mixer};

    void Advance(double seconds)
    {
        // Adding 0.5 rounds to the nearest step, so a product that falls just short of a whole
        // number does not lose one: 1.25 s gives 75 steps.
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i)
            device.Pump(1.0 / 60);
    }

    /// Mixes a few frames by hand and returns them.
    std::vector<float> Mix(std::size_t frames = 4)
    {
        // The samples are interleaved left, right, so the default 4 frames come back as 8 values.
        // The call also advances playing sources by that many frames.
        std::vector<float> out(frames * AudioMixer::kChannels);
        mixer.Mix(out);
        return out;
    }
};

} // namespace

TEST_F(MixerFixture, PlayingSourcesSumAndStoppedOnesAreSilent)
{
    AudioSource quiet(mixer);
    AudioSource loud(mixer);
    AudioSource idle(mixer);
    quiet.SetClip(Constant(0.25f, 1));
    loud.SetClip(Constant(0.5f, 1));
    idle.SetClip(Constant(0.125f, 1));
    EXPECT_EQ(Mix(), std::vector<float>(8, 0.0f)) << "nothing plays before Play()";

    // The idle source has a clip but is never started. If it leaked into the mix, the sum would be
    // 0.875 instead of 0.25 + 0.5 = 0.75.
    quiet.Play();
    loud.Play();
    for (float value : Mix())
        EXPECT_FLOAT_EQ(value, 0.75f);

    // The third playing source brings the raw sum to 1.25, which must come out as 1.0.
    AudioSource extra(mixer);
    extra.SetClip(Constant(0.5f, 1));
    extra.Play();
    for (float value : Mix())
        EXPECT_FLOAT_EQ(value, 1.0f) << "the sum is clamped to full scale";
}

TEST_F(MixerFixture, VolumeAndMuteScaleOnlyTheirSource)
{
    struct Case {
        float volume;
        bool mute;
        float expected;
    };
    // The last two cases pin the volume to the range 0 to 1: a volume of 3 gives 0.5 and not 1.5,
    // and -1 gives silence and not an inverted signal.
    for (const Case& c : {Case{1.0f, false, 0.5f}, Case{0.5f, false, 0.25f}, Case{0.0f, false, 0.0f}, Case{1.0f, true, 0.0f},
             Case{3.0f, false, 0.5f}, Case{-1.0f, false, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << (c.mute ? " muted" : ""));
        // Built anew in each pass, so the previous case's source has left the mixer and cannot add
        // to this one's output.
        AudioSource source(mixer);
        source.SetClip(Constant(0.5f, 1));
        source.SetVolume(c.volume);
        source.SetMute(c.mute);
        source.Play();
        for (float value : Mix())
            EXPECT_FLOAT_EQ(value, c.expected);
    }
}

TEST_F(MixerFixture, MutedSourceKeepsTime)
{
    AudioSource source(mixer);
    source.SetClip(Constant(0.5f, 2));
    source.SetMute(true);
    source.Play();
    // 30 steps of 735 frames are 22050 frames, exactly half a second. Mute must zero the output
    // without stopping the read position.
    Advance(0.5);
    EXPECT_DOUBLE_EQ(source.Time(), 0.5);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_EQ(device.LastPeak(), 0.0f);
    source.SetMute(false);
    Advance(0.1);
    EXPECT_FLOAT_EQ(device.LastPeak(), 0.5f);
}

TEST_F(MixerFixture, MonoFeedsBothSidesAndStereoKeepsThem)
{
    AudioSource mono(mixer);
    mono.SetClip(Constant(0.25f, 1, 1));
    mono.Play();
    EXPECT_EQ(Mix(1), (std::vector<float> {0.25f, 0.25f}));
    // Without this the mono clip's 0.25 would be added to both sides of the stereo check below.
    mono.Stop();

    AudioSource stereo(mixer);
    // The sides differ in sign and size, so swapping them, or averaging them to -0.0625, would
    // show.
    stereo.SetClip(AudioClip("sides", kRate, 2, std::vector<float> {0.125f, -0.25f, 0.125f, -0.25f}));
    stereo.Play();
    EXPECT_EQ(Mix(1), (std::vector<float> {0.125f, -0.25f}));
}

TEST_F(MixerFixture, PlaybackTimeAdvancesExactlyByThePumpedDuration)
{
    AudioSource source(mixer);
    source.SetClip(Constant(0.5f, 10));
    source.Play();
    Advance(1.0);
    EXPECT_EQ(device.FramesConsumed(), kRate) << "60 frames of 1/60 s are one second of frames";
    EXPECT_DOUBLE_EQ(source.Time(), 1.0);
    // One large pull must count like many small ones: 0.25 s is 11025 frames, added to the 44100
    // already played.
    device.Pump(0.25);
    EXPECT_DOUBLE_EQ(source.Time(), 1.25);
    device.Pump(0.0);
    device.Pump(-1.0);
    EXPECT_DOUBLE_EQ(source.Time(), 1.25) << "an empty or backward frame pulls nothing";
}

TEST_F(MixerFixture, PauseHoldsThePositionAndUnPauseGoesOn)
{
    AudioSource source(mixer);
    source.SetClip(Constant(0.5f, 5));
    source.Play();
    Advance(0.5);
    source.Pause();
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_TRUE(source.IsPaused());
    // The device goes on pulling frames for a full second here, and none of them may move the
    // paused source.
    Advance(1.0);
    EXPECT_DOUBLE_EQ(source.Time(), 0.5);
    EXPECT_EQ(device.LastPeak(), 0.0f) << "a paused source is silent";

    // The seek replaces the held 0.5 s, so after UnPause the quarter second counts from 2.0 and
    // ends at 2.25.
    source.SetTime(2.0);
    EXPECT_TRUE(source.IsPaused()) << "seeking keeps it paused";
    source.UnPause();
    Advance(0.25);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_DOUBLE_EQ(source.Time(), 2.25);
}

TEST_F(MixerFixture, LoopWrapsAndAClipWithoutLoopEnds)
{
    AudioSource looping(mixer);
    looping.SetClip(Constant(0.25f, 1));
    looping.SetLoop(true);
    looping.Play();
    AudioSource once(mixer);
    once.SetClip(Constant(0.5f, 1));
    once.Play();

    // 55125 frames are pulled and both clips hold 44100, so the loop ends 11025 frames, or 0.25 s,
    // into its second round while the other source has run out.
    Advance(1.25);
    EXPECT_TRUE(looping.IsPlaying());
    EXPECT_NEAR(looping.Time(), 0.25, 1e-9);
    EXPECT_FALSE(once.IsPlaying()) << "ran off its end";
    EXPECT_DOUBLE_EQ(once.Time(), 0.0) << "and rewound";
    EXPECT_FLOAT_EQ(device.LastPeak(), 0.25f) << "only the loop is heard";
}

TEST_F(MixerFixture, LoopJoinsTheEndToTheStartWithinOneBuffer)
{
    AudioSource source(mixer);
    source.SetClip(Ramp(100));
    source.SetLoop(true);
    // Play takes its start in seconds. Starting at frame 98 of 100 puts the wrap in the middle of
    // a 4-frame mix, where a gap or a repeated frame would break the sequence 98, 99, 0, 1.
    source.Play(98.0 / kRate);
    const std::vector<float> out = Mix(4);
    // Even indexes are the left side; a mono clip puts the same value on the right.
    const std::vector<float> left {out[0], out[2], out[4], out[6]};
    EXPECT_EQ(left, (std::vector<float> {RampAt(98), RampAt(99), RampAt(0), RampAt(1)}));
}

TEST_F(MixerFixture, StopRewindsAndPlayStartsOver)
{
    AudioSource source(mixer);
    source.SetClip(Constant(0.5f, 5));
    source.Play();
    Advance(1.0);
    source.Stop();
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_DOUBLE_EQ(source.Time(), 0.0);
    // Frames pulled after Stop must leave the position at zero, which tells a stopped source from
    // one that merely rewound and played on.
    Advance(0.5);
    EXPECT_DOUBLE_EQ(source.Time(), 0.0);

    source.Play();
    Advance(0.5);
    EXPECT_DOUBLE_EQ(source.Time(), 0.5);
    source.Play(3.0);
    EXPECT_DOUBLE_EQ(source.Time(), 3.0) << "Play restarts even while playing";
}

TEST_F(MixerFixture, ClipsAtAnotherRateAreResampledLinearly)
{
    AudioSource source(mixer);
    // The clip must outlast the 5 frames and the full second played below, or the source would end
    // and rewind before its time is read.
    source.SetClip(Ramp(30000, kRate / 2)); // 1.36 seconds
    source.Play();
    const std::vector<float> out = Mix(5);
    // At half the mixer's rate each output frame moves half a clip frame, so output frame 3 reads
    // position 1.5, midway between samples 1 and 2.
    for (std::size_t frame = 0; frame < 5; ++frame)
        EXPECT_FLOAT_EQ(out[frame * 2], RampAt(static_cast<double>(frame) * 0.5)) << "frame " << frame;
    Advance(1.0);
    EXPECT_NEAR(source.Time(), 5.0 / kRate + 1.0, 1e-9) << "time is in the clip's seconds";
}

TEST_F(MixerFixture, NewClipStopsTheSourceAndAnEmptyClipPlaysNothing)
{
    AudioSource source(mixer);
    source.SetClip(Constant(0.5f, 5));
    source.Play();
    Advance(1.0);
    source.SetClip(Constant(0.25f, 5));
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_DOUBLE_EQ(source.Time(), 0.0);

    // A default-constructed clip has no frames, so Play has nothing to start and the source must
    // not report that it is playing.
    source.SetClip(AudioClip());
    source.Play();
    EXPECT_FALSE(source.IsPlaying());
    Advance(0.1);
    EXPECT_EQ(device.LastPeak(), 0.0f);
}

TEST_F(MixerFixture, SetTimeIsClampedToTheClip)
{
    AudioSource source(mixer);
    source.SetClip(Constant(0.5f, 2));
    source.SetTime(-3);
    EXPECT_DOUBLE_EQ(source.Time(), 0.0);
    // Seeking past the end stops at the clip's length of 2 s; it neither wraps nor rewinds.
    source.SetTime(7);
    EXPECT_DOUBLE_EQ(source.Time(), 2.0);
}

TEST_F(MixerFixture, SourcesLeaveTheMixerWhenDestroyed)
{
    {
        AudioSource first(mixer);
        AudioSource second(mixer);
        EXPECT_EQ(mixer.SourceCount(), 2u);
    }
    EXPECT_EQ(mixer.SourceCount(), 0u);
}

TEST_F(MixerFixture, DeviceThreadMixesWhileTheMainThreadChangesSources)
{
    // Atomic because this thread writes it while the device thread reads it on every round.
    std::atomic<bool> running = true;
    std::thread deviceThread([&] {
        std::vector<float> buffer(512 * AudioMixer::kChannels);
        while (running) {
            mixer.Mix(buffer);
            for (float value : buffer)
                if (value < -1.0f || value > 1.0f)
                    ADD_FAILURE() << "mix out of range";
        }
    });
    // 2205 frames, a little over four device buffers, so a source can run out or wrap while the
    // main thread is changing it.
    const AudioClip clip = Constant(0.5f, 0.05);
    for (int i = 0; i < 300; ++i) {
        AudioSource source(mixer);
        source.SetClip(clip);
        source.SetLoop(i % 2 == 0);
        source.Play();
        source.SetVolume(0.5f);
        source.Pause();
        source.UnPause();
        // 441 frames are fewer than the 512 in one buffer, so a single Mix can pass the end of
        // this clip. Swapping it in also replaces a clip the device thread may be reading.
        source.SetClip(Constant(0.25f, 0.01));
        source.Play();
        (void)source.Time();
    }
    // The flag must be cleared before the join, or the device thread would never leave its loop.
    // The join must come before the buffer's mixer and the flag go out of scope.
    running = false;
    deviceThread.join();
    EXPECT_EQ(mixer.SourceCount(), 0u);
}
