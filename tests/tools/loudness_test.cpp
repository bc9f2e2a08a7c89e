// Loudness normalising: every level to one target, with peaks held under the ceiling.

#include "tools/import/loudness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

/// Stereo seconds of a soft tone with a sharp click every half second: a high crest factor,
/// so a plain gain to the target would clip.
std::vector<float> ClickedTone(double seconds, float tone, float click)
{
    constexpr int kRate = 44100;
    std::vector<float> stereo;
    for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) {
        float value = tone * static_cast<float>(std::sin(2 * M_PI * 330.0 * i / kRate));
        if (i % (kRate / 2) < 40)
            value += click;
        stereo.push_back(value);
        stereo.push_back(value);
    }
    return stereo;
}

TEST(Loudness, QuietAndLoudAudioMeetTheTargetWithPeaksUnderTheCeiling)
{
    struct Case { float tone; float click; };
    for (const Case& c : {Case {0.002f, 0.02f}, Case {0.05f, 0.9f}, Case {0.9f, 0.0f}, Case {0.01f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "tone " << c.tone << ", click " << c.click);
        std::vector<float> audio = ClickedTone(8, c.tone, c.click);
        const std::optional<double> reached = NormaliseLoudness(audio, 44100, -16, 0.89f);
        ASSERT_TRUE(reached.has_value());
        EXPECT_NEAR(*reached, -16, 0.2);
        EXPECT_NEAR(*IntegratedLoudness(audio, 2, 44100), *reached, 1e-6);
        float peak = 0;
        for (const float sample : audio)
            peak = std::max(peak, std::fabs(sample));
        EXPECT_LE(peak, 0.89f);
    }
    std::vector<float> silence(44100 * 2, 0.0f);
    EXPECT_FALSE(NormaliseLoudness(silence, 44100, -16, 0.89f).has_value());
    EXPECT_EQ(silence, std::vector<float>(44100 * 2, 0.0f));
}

} // namespace
