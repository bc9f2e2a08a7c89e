/*
 * Checks the generated audio by decoding it and measuring the samples, not by comparing it with
 * stored files. Sounds and songs must have the expected rate, channels, length and loudness. Each
 * song is also reduced to a spectrogram, and every pair of these is compared by cosine to show
 * that no two tunes are alike. The title table must match the song files, and the background music
 * must join end to start smoothly. The tests read the build's asset folder, so the assets must
 * have been generated first.
 */
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_spectrum.h"
#include "engine/audio/mp3_decoder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// The music, sounds and title table the build generates into its asset folder, decoded as the
// game decodes them.

namespace {

std::filesystem::path Assets() { return BuildDir() / "assets"; }

// Root mean square over the samples of all channels together.
double Rms(const AudioClip& clip)
{
    double sum = 0;
    for (const std::int16_t sample : clip.Samples()) {
        const double value = AudioClip::ToFloat(sample);
        sum += value * value;
    }
    // An empty clip counts as silent and does not divide by zero.
    return clip.Samples().empty() ? 0.0 : std::sqrt(sum / static_cast<double>(clip.Samples().size()));
}

/// A coarse spectrogram of a clip's left channel, a window every half second over its
/// first twenty: a fingerprint of its key, instruments, tempo and tune together.
std::vector<float> Spectrogram(const AudioClip& clip)
{
    constexpr std::size_t kBands = 256;
    Spectrum spectrum;
    std::vector<float> result;
    std::vector<float> window(kBands * 2);
    std::vector<float> bands(kBands);
    // 39 windows, at 0.5 to 19.5 s, of 256 bands each make 9984 values. At 44100 Hz the last
    // starts at sample 859950 and ends within the 20 s every song must have. Half seconds are
    // exact in binary, so the steps do not drift.
    for (double second = 0.5; second < 20.0; second += 0.5) {
        const auto start = static_cast<std::int64_t>(second * clip.SampleRate());
        for (std::size_t i = 0; i < window.size(); ++i)
            window[i] = clip.Sample(start + static_cast<std::int64_t>(i), 0);
        spectrum.Analyse(window, bands, FftWindow::Hanning);
        result.insert(result.end(), bands.begin(), bands.end());
    }
    return result;
}

// How alike two vectors are whatever their loudness: doubling one leaves the result as it is. Both
// must have the same length, as a's size bounds the loop. An all-zero vector gives NaN, which
// fails the less-than check.
double Cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    double dot = 0, normA = 0, normB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += static_cast<double>(a[i]) * b[i];
        normA += static_cast<double>(a[i]) * a[i];
        normB += static_cast<double>(b[i]) * b[i];
    }
    return dot / std::sqrt(normA * normB);
}

// Categories count from 0 and numbers from 1, so the first song is 0_1.text; despite the extension
// the content is decoded as MP3.
std::filesystem::path SongPath(int category, int number)
{
    return Assets() / "LocalMusic" / (std::to_string(category) + "_" + std::to_string(number) + ".text");
}

} // namespace

TEST(GeneratedAssets, DecodesEveryGeneratedSound)
{
    struct Case {
        const char* file;
        double minSeconds;
        double maxSeconds;
    };
    for (const Case& c : {Case{"Sounds/BGM_Game.mp3", 30, 60}, Case{"Sounds/ture.mp3", 0.3, 3},
             Case{"Sounds/false.mp3", 0.3, 3}, Case{"Sounds/finish.mp3", 1, 4}, Case{"Sounds/ReceiveGold.mp3", 0.3, 3}}) {
        SCOPED_TRACE(c.file);
        const Result<AudioClip> clip = Mp3Decoder::DecodeFile(Assets() / c.file);
        // The assertion ends the test here, since the lines below use the clip inside the result.
        ASSERT_TRUE(clip) << clip.GetError().message;
        // The clip is named after the file without folder or extension, such as "BGM_Game".
        EXPECT_EQ(clip->Name(), std::filesystem::path(c.file).stem().string());
        EXPECT_EQ(clip->SampleRate(), 44100);
        EXPECT_EQ(clip->Channels(), 2);
        EXPECT_GE(clip->Length(), c.minSeconds);
        EXPECT_LE(clip->Length(), c.maxSeconds);
        EXPECT_GT(Rms(*clip), 0.05) << "audible";
    }
}

TEST(GeneratedAssets, BuiltinSongsAreFortyDistinctTunesOfTheRightLength)
{
    std::vector<std::vector<float>> fingerprints;
    for (int category = 0; category < 4; ++category)
        for (int number = 1; number <= 10; ++number) {
            SCOPED_TRACE(SongPath(category, number).filename().string());
            const Result<AudioClip> clip = Mp3Decoder::DecodeFile(SongPath(category, number));
            ASSERT_TRUE(clip) << clip.GetError().message;
            EXPECT_EQ(clip->SampleRate(), 44100);
            EXPECT_EQ(clip->Channels(), 2);
            EXPECT_GE(clip->Length(), 20.0);
            EXPECT_LE(clip->Length(), 31.0);
            EXPECT_GT(Rms(*clip), 0.05);
            // The index is category * 10 + number - 1, so a failure naming song 13 means 1_4.text.
            // Forty songs give 780 pairs below.
            fingerprints.push_back(Spectrogram(*clip));
        }
    // Identical songs score 1; the forty differ in tempo, key, instruments and tune, which
    // keeps any two well apart.
    for (std::size_t a = 0; a < fingerprints.size(); ++a)
        for (std::size_t b = a + 1; b < fingerprints.size(); ++b)
            EXPECT_LT(Cosine(fingerprints[a], fingerprints[b]), 0.9) << "songs " << a << " and " << b << " sound alike";
}

TEST(GeneratedAssets, TitleTableNamesASongFileForEveryTitle)
{
    std::ifstream file(Assets() / "LocalMusic" / "titles.json");
    ASSERT_TRUE(file) << "titles.json is copied into the build's assets";
    const nlohmann::json table = nlohmann::json::parse(file);
    // at() throws when the key is missing, whereas the const operator[] used below must not be
    // given an absent key or index; hence the sizes are asserted first.
    ASSERT_EQ(table.at("titles").size(), 4u);
    std::set<std::string> titles;
    for (std::size_t category = 0; category < 4; ++category) {
        ASSERT_EQ(table["titles"][category].size(), 10u);
        for (std::size_t number = 0; number < 10; ++number) {
            titles.insert(table["titles"][category][number].get<std::string>());
            // The table counts from 0 and the files from 1: titles[2][0] belongs to 2_1.text.
            EXPECT_TRUE(std::filesystem::exists(SongPath(static_cast<int>(category), static_cast<int>(number) + 1)));
        }
    }
    // The set drops duplicates, so a repeated title would leave fewer than 40.
    EXPECT_EQ(titles.size(), 40u) << "titles are unique";
    EXPECT_EQ(table["titles"][3][3], "普世欢腾");
}

TEST(GeneratedAssets, BackgroundMusicLoopsWithoutAClick)
{
    const Result<AudioClip> clip = Mp3Decoder::DecodeFile(Assets() / "Sounds" / "BGM_Game.mp3");
    ASSERT_TRUE(clip) << clip.GetError().message;
    // The step from the last frame to the first must look like any other step of the music.
    std::vector<float> steps;
    for (std::int64_t frame = 1; frame < clip->Frames(); ++frame)
        steps.push_back(std::abs(clip->Sample(frame, 0) - clip->Sample(frame - 1, 0)));
    std::sort(steps.begin(), steps.end());
    // The 99th percentile, not the largest step, so a few sharp attacks cannot loosen the limit:
    // of 1000 sorted steps it takes index 990. The clip needs at least two frames.
    const float typical = steps[steps.size() * 99 / 100];
    // On repeat the last frame is followed directly by frame 0. Both channels are held to the
    // limit measured on the left one.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LE(std::abs(clip->Sample(0, channel) - clip->Sample(clip->Frames() - 1, channel)), typical)
            << "channel " << channel;
}
