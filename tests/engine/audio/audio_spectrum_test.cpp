/*
 * Checks the spectrum read from a playing source by feeding it sines whose frequencies are given
 * in bands, so the expected peak is simply the band number. PlayFor starts a clip and pumps the
 * device until enough has been played to look back on; GetSpectrumData then fills bands for one
 * channel, and Peak finds the strongest. The source, mixer and output vector are shared through
 * the fixture, so a later read in a test sees the position, volume and pause state left by the
 * steps before it.
 */
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/null_audio_device.h"
#include "engine/audio/audio_spectrum.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 44100;
// With 512 bands the transform covers 1024 frames, about 23 ms, and each band is about 43 Hz wide;
// band 40 is near 1723 Hz.
constexpr std::size_t kBands = 512;
// The transform spans 2 * kBands frames, so band k is k * rate / (2 * kBands) hertz.
constexpr double kBandHertz = static_cast<double>(kRate) / (2 * kBands);

/// Two seconds of sines: left at leftBand, right at rightBand (in bands, fractions allowed).
AudioClip Sines(double leftBand, double rightBand, float amplitude = 1.0f)
{
    const std::size_t frames = 2 * kRate;
    std::vector<float> values(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Time and band width multiply to i / 1024, so a whole band number makes whole cycles in
        // one transform and its energy stays at that band even without a tapering window.
        values[i * 2] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * leftBand * kBandHertz * t));
        values[i * 2 + 1] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * rightBand * kBandHertz * t));
    }
    return AudioClip("sines", kRate, 2, std::move(values));
}

struct SpectrumFixture : testing::Test {
    // Declared before the device and the source, which are built on it, so it is also destroyed
    // after them.
    AudioMixer mixer {kRate};
    NullAudioDevice device {mixer};
    AudioSource source {mixer};
    Spectrum spectrum;
    std::vector<float> bands = std::vector<float>(kBands);

    // One pump of 0.5 s is 22050 frames, far more than the 1024 a transform needs, so the
    // look-back is filled with the clip alone.
    void PlayFor(const AudioClip& clip, double seconds)
    {
        source.SetClip(clip);
        source.Play();
        device.Pump(seconds);
    }
    [[nodiscard]] std::size_t Peak() const
    {
        // On a tie max_element gives the first position, so the lowest of equal bands wins and an
        // all-zero spectrum reports band 0.
        return static_cast<std::size_t>(std::max_element(bands.begin(), bands.end()) - bands.begin());
    }
};

} // namespace

TEST_F(SpectrumFixture, PureSinePeaksAtItsBandInEveryWindow)
{
    PlayFor(Sines(40, 40), 0.5);
    // Tapering windows lower the raw magnitude by different amounts, so the shared expectation of
    // 1.0 holds only if each window's loss is made up for.
    for (FftWindow window : {FftWindow::Rectangular, FftWindow::Triangular, FftWindow::Hamming, FftWindow::Hanning,
             FftWindow::Blackman, FftWindow::BlackmanHarris}) {
        SCOPED_TRACE(static_cast<int>(window));
        spectrum.GetSpectrumData(source, bands, 0, window);
        EXPECT_EQ(Peak(), 40u);
        EXPECT_NEAR(bands[40], 1.0f, 0.05f) << "a full-scale sine reads back its amplitude";
        EXPECT_LT(bands[100], 0.01f) << "far bands stay quiet";
    }
}

TEST_F(SpectrumFixture, SineBetweenBandsStillShowsClearly)
{
    // The tone lies exactly between two bands and its energy splits almost evenly, so either
    // neighbour may win and the height falls below 1.
    PlayFor(Sines(100.5, 100.5), 0.5);
    spectrum.GetSpectrumData(source, bands, 0);
    EXPECT_TRUE(Peak() == 100u || Peak() == 101u) << Peak();
    EXPECT_GT(bands[Peak()], 0.5f);
}

TEST_F(SpectrumFixture, ChannelsAreAnalysedSeparately)
{
    // Left and right carry tones 140 bands apart, so reading the wrong channel or a blend of both
    // would move the peak.
    PlayFor(Sines(20, 160), 0.5);
    spectrum.GetSpectrumData(source, bands, 0);
    EXPECT_EQ(Peak(), 20u);
    spectrum.GetSpectrumData(source, bands, 1);
    EXPECT_EQ(Peak(), 160u);
}

TEST_F(SpectrumFixture, MagnitudeFollowsAmplitudeAndVolume)
{
    PlayFor(Sines(64, 64, 0.5f), 0.5);
    spectrum.GetSpectrumData(source, bands, 0);
    EXPECT_NEAR(bands[64], 0.5f, 0.03f);
    // No frames are pumped between the two reads, so the new volume must apply to samples already
    // played: 0.5 amplitude times 0.5 volume is 0.25.
    source.SetVolume(0.5f);
    spectrum.GetSpectrumData(source, bands, 0);
    EXPECT_NEAR(bands[64], 0.25f, 0.02f) << "what is heard, so the volume counts";
}

TEST_F(SpectrumFixture, FollowsThePlaybackPosition)
{
    // One second of a low tone, then one of a high tone.
    std::vector<float> values(2 * kRate);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double band = i < static_cast<std::size_t>(kRate) ? 30 : 200;
        values[i] = static_cast<float>(std::sin(2 * std::numbers::pi * band * kBandHertz * static_cast<double>(i) / kRate));
    }
    // The first read falls at 0.5 s, inside the low tone; the pump below moves it to 1.5 s, inside
    // the high one.
    PlayFor(AudioClip("two tones", kRate, 1, std::move(values)), 0.5);
    spectrum.GetSpectrumData(source, bands, 0);
    EXPECT_EQ(Peak(), 30u);
    device.Pump(1.0);
    spectrum.GetSpectrumData(source, bands, 0);
    EXPECT_EQ(Peak(), 200u);
}

TEST_F(SpectrumFixture, SilentWhenNotPlayingOrAskedForABadSize)
{
    PlayFor(Sines(40, 40), 0.5);
    source.Pause();
    spectrum.GetSpectrumData(source, bands, 0);
    EXPECT_EQ(*std::max_element(bands.begin(), bands.end()), 0.0f) << "paused";

    source.UnPause();
    LogCapture log;
    // Filled with ones so that the zeros checked below can only come from the call clearing the
    // output. 500 is not a power of two.
    std::vector<float> odd(500, 1.0f);
    spectrum.GetSpectrumData(source, odd, 0);
    EXPECT_EQ(*std::max_element(odd.begin(), odd.end()), 0.0f);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "500"));

    // 64 bands use a 128-frame transform with bands about 345 Hz wide, so the same 1723 Hz tone
    // lands five bands up.
    std::vector<float> small(64);
    spectrum.GetSpectrumData(source, small, 0);
    EXPECT_EQ(std::max_element(small.begin(), small.end()) - small.begin(), 5) << "band 40 of 512 is band 5 of 64";
}
