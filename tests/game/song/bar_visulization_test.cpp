/*
 * Checks the spectrum bars in two layers: the plain maths from magnitude to height and from band
 * to position, then whole bars fed by a mixer or by random numbers. In the rig a source plays into
 * the mixer, pumping the null device moves the sound along, and a step turns the spectrum into bar
 * sizes. The pump has to come before the step, or there is no sound to read. Tests call the step
 * directly, except the last, which lets the scheduler run it as the clock moves.
 */
#include "game/song/bar_visulization.h"

#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/null_audio_device.h"
#include "engine/core/clock.h"
#include "engine/core/random.h"
#include "engine/scene/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

TEST(BarVisulization, HeightsOfSpectrumMagnitudes)
{
    struct Case {
        float sample;
        float height;
    };
    // Small and larger magnitudes use different scales: 0.0001 gives 25 and 0.0002 gives 50, yet
    // 0.01 gives 50 again and 0.02 gives 100. Both 0.2 and 3 give 250, the top.
    for (const Case& c : {Case {0, 0}, Case {0.0001f, 25}, Case {0.0002f, 50}, Case {0.01f, 50}, Case {0.02f, 100},
             Case {0.2f, 250}, Case {3, 250}}) {
        SCOPED_TRACE(c.sample);
        EXPECT_NEAR(BarVisulization::BarHeight(c.sample), c.height, 1e-3);
    }
}

TEST(BarVisulization, LowBandsSitInTheMiddleAndHigherOnesSpreadOutAlternately)
{
    struct Case {
        int step;
        int bars;
        int position;
    };
    // The middle is bars / 2 in whole numbers, 22 for 44 and for 45. Odd steps go up by (step + 1)
    // / 2 and even ones down by step / 2, so step 3 lands on 24 and step 42 on 1. Step 43 of 44
    // reaches 44 and wraps to 0. With fewer bars than steps the result can be negative, so it must
    // be checked before it is used as an index.
    for (const Case& c : {Case {0, 44, 22}, Case {1, 44, 23}, Case {2, 44, 21}, Case {3, 44, 24}, Case {42, 44, 1},
             Case {43, 44, 0}, Case {0, 45, 22}, Case {43, 20, 12}, Case {42, 20, -1}}) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " of " << c.bars);
        EXPECT_EQ(BarVisulization::BarPosition(c.step, c.bars), c.position);
    }
    std::vector<int> positions;
    for (int step = 0; step < BarVisulization::kBands; ++step)
        positions.push_back(BarVisulization::BarPosition(step, BarVisulization::kBands));
    // Once sorted, the positions must equal their indices; a duplicate or a gap would shift at
    // least one of them.
    std::sort(positions.begin(), positions.end());
    for (int i = 0; i < BarVisulization::kBands; ++i)
        EXPECT_EQ(positions[static_cast<std::size_t>(i)], i) << "every bar is drawn once";
}

/// 44 bars following a source that plays a sine through a mixer pumped like the device.
struct SpectrumRig {
    static std::unique_ptr<Node> MakeBars()
    {
        auto root = std::make_unique<Node>("Spectrum");
        for (int i = 0; i < BarVisulization::kBands; ++i)
            root->AddChild("Bar" + std::to_string(i)).AddWidget<Image>();
        return root;
    }
    /// A quiet sine on the centre of band `band`, long enough to loop on.
    static AudioClip Sine(int band, float amplitude)
    {
        const int rate = AudioMixer::kDefaultSampleRate;
        // Bands lie rate / (2 * kSpectrumSize) hertz apart, so band 10 is ten such steps up. A
        // tone between two bands would share its energy and blur the peak.
        const double frequency = band * static_cast<double>(rate) / (2 * BarVisulization::kSpectrumSize);
        // One second of stereo: rate frames of two interleaved samples, the same on both sides.
        std::vector<float> samples(static_cast<std::size_t>(rate) * 2);
        for (std::size_t frame = 0; frame < samples.size() / 2; ++frame) {
            const auto value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / rate));
            samples[frame * 2] = value;
            samples[frame * 2 + 1] = value;
        }
        return AudioClip("sine", rate, 2, std::move(samples));
    }
    [[nodiscard]] float Height(int position) const { return bars.Bar(position)->SizeDelta().y; }
    [[nodiscard]] int Tallest() const
    {
        // A tie keeps the lower position, so a row of equal bars gives 0.
        int tallest = 0;
        for (int p = 1; p < BarVisulization::kBands; ++p) {
            if (Height(p) > Height(tallest))
                tallest = p;
        }
        return tallest;
    }

    // The order matters: later members are built from earlier ones and destroyed before them, so
    // bars goes before root and source before mixer.
    GameClock clock;
    RoutineScheduler routines {clock};
    // The fixed seed makes the random heights repeat from run to run, so comparing two of them
    // cannot fail by chance now and then.
    Random random {3};
    AudioMixer mixer;
    NullAudioDevice device {mixer};
    AudioSource source {mixer};
    std::unique_ptr<Node> root = MakeBars();
    BarVisulization bars {*root, routines, random};
};

TEST(BarVisulization, FollowsTheSpectrumOfThePlayingSource)
{
    SpectrumRig rig;
    // Even a magnitude of 0.0002 gives a height of 50, so the tone is kept quiet to hold down what
    // spills into other bands.
    rig.source.SetClip(SpectrumRig::Sine(10, 0.01f));
    rig.source.SetLoop(true);
    rig.source.Play();
    rig.device.Pump(0.1);
    rig.bars.SetAudioAudioSource(rig.source);
    rig.bars.Step();

    // Band 10 is even, so its bar is 22 - 5 = 17. Band 30, expected to stay low, is at 22 - 15 =
    // 7.
    const int expected = BarVisulization::BarPosition(10, BarVisulization::kBands);
    EXPECT_EQ(rig.Tallest(), expected);
    EXPECT_GT(rig.Height(expected), 30);
    EXPECT_LT(rig.Height(BarVisulization::BarPosition(30, BarVisulization::kBands)), 5) << "far bands stay low";
    EXPECT_FLOAT_EQ(rig.bars.Bar(expected)->SizeDelta().x, BarVisulization::kBarWidth);
    const Color middle = rig.bars.Bar(22)->GetWidget<Image>()->GetColor();
    const Color edge = rig.bars.Bar(0)->GetWidget<Image>()->GetColor();
    EXPECT_NE(middle, edge) << "coloured along the row";

    // Paused: the bars keep their last heights instead of dropping to the silence read now.
    rig.source.Pause();
    rig.bars.Step();
    EXPECT_GT(rig.Height(expected), 30);
}

TEST(BarVisulization, WaitsForASourceAndDropsOneThatGoes)
{
    SpectrumRig rig;
    rig.bars.Step();
    EXPECT_FLOAT_EQ(rig.Height(22), 0) << "no source yet";
    rig.source.SetClip(SpectrumRig::Sine(4, 0.5f));
    rig.source.Play();
    rig.device.Pump(0.1);
    rig.bars.SetAudioAudioSource(rig.source);
    // The source is still playing and the mixer has been pumped, so any height after the step
    // would mean that it is still read.
    rig.bars.Forget(rig.source);
    rig.bars.Step();
    EXPECT_FLOAT_EQ(rig.Height(22), 0);

    // Forgetting a source it does not follow keeps the one it follows.
    rig.bars.SetAudioAudioSource(rig.source);
    {
        AudioSource other {rig.mixer};
        rig.bars.Forget(other);
    }
    rig.bars.Step();
    EXPECT_GT(rig.Height(rig.Tallest()), 30) << "still following the playing source";

    // A source that goes is forgotten before it goes: the next step reads nothing of it (the
    // sanitizer stops a read of the gone source).
    {
        AudioSource going {rig.mixer};
        going.SetClip(SpectrumRig::Sine(4, 0.5f));
        going.Play();
        rig.device.Pump(0.1);
        rig.bars.SetAudioAudioSource(going);
        rig.bars.Forget(going);
    }
    rig.bars.Step();
}

TEST(BarVisulization, RandomModeKeepsToItsCurve)
{
    SpectrumRig rig;
    rig.bars.StartRandom();
    // The heights are drawn anew, so the bounds are checked over many rounds: above zero and no
    // higher than kRandomPeak.
    for (int round = 0; round < 20; ++round) {
        rig.bars.Step();
        for (int step = 0; step < BarVisulization::kBands; ++step) {
            const float height = rig.Height(BarVisulization::BarPosition(step, BarVisulization::kBands));
            ASSERT_GT(height, 0);
            ASSERT_LE(height, BarVisulization::kRandomPeak);
        }
    }
}

TEST(BarVisulization, StepsEveryFifthOfASecond)
{
    SpectrumRig rig;
    rig.bars.StartRandom();
    const float first = rig.Height(22);
    // Half of the interval: the scheduler runs but the bars must not change. The second tenth
    // completes the 0.2 seconds and brings new heights.
    rig.clock.Advance(0.1);
    rig.routines.Step();
    EXPECT_FLOAT_EQ(rig.Height(22), first);
    rig.clock.Advance(0.1);
    rig.routines.Step();
    EXPECT_NE(rig.Height(22), first);
}

} // namespace
