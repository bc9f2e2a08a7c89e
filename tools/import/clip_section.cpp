/*
 * Finds the stretch of a track that suits a clip best, by looking for parts that are both loud and
 * repeated. The constructor cuts the track into short frames and gives each a level, a pitch-class
 * profile (chroma), a smoothed loudness and a rise over the frame before; ScoreRepetition compares
 * the profiles, and the results merge into one score per frame. Choose then slides a window of the
 * clip's length over those scores, starting after the quiet intro, and shifts the winner back to a
 * nearby onset. A track too short for one frame leaves the vectors empty, which the later methods
 * check for.
 */
#include "tools/import/clip_section.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>

namespace {

constexpr int kTransformSize = 4096; // ~90 ms at 44.1 kHz: enough to tell neighbouring semitones above 100 Hz
constexpr double kLowestHertz = 80;
constexpr double kHighestHertz = 5000;
constexpr double kMinRepeatSeconds = 4; // closer than this is the same phrase going on, not a repeat
constexpr double kRepeatContextSeconds = 2; // a repeat must hold for a few bars, not one chord
constexpr double kLoudnessSeconds = 3;
constexpr float kQuietDecibels = -70; // below hearing in a mastered track
constexpr float kLoudnessRange = 20; // dB under the loudest stretch that score nothing
constexpr float kIntroDrop = 6; // dB under the typical level that still counts as intro
constexpr double kIntroLongest = 0.4; // share of the track an intro may take at most
constexpr double kSnapSeconds = 1;

struct FftFree {
    void operator()(kiss_fftr_state* state) const { kiss_fftr_free(state); }
};

// The floor meets the formula, as 1e-12 is exactly -120 dB, and it keeps zero away from the
// logarithm. A mean square of 0.25 gives about -6 dB.
float Decibels(double meanSquare) { return meanSquare > 1e-12 ? static_cast<float>(10 * std::log10(meanSquare)) : -120.0f; }

// Takes its values by copy because nth_element reorders them. The position is rounded down: a
// share of 0.25 of 9 values picks index 2 in sorted order.
float Percentile(std::vector<float> values, double share)
{
    if (values.empty())
        return 0;
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

} // namespace

SectionAnalysis::SectionAnalysis(std::span<const float> mono, int rate)
{
    const auto hop = static_cast<std::size_t>(rate * kFrameSeconds);
    // Samples after the last full frame are left out of the analysis.
    const std::size_t frames = hop > 0 ? mono.size() / hop : 0;
    if (frames == 0)
        return;

    // Which chroma step each transform bin feeds (-1: outside the melodic range).
    std::vector<int> binStep(kTransformSize / 2 + 1, -1);
    // Bin 0 is the constant part of the signal and has no pitch, so it is skipped.
    for (std::size_t bin = 1; bin < binStep.size(); ++bin) {
        const double hertz = static_cast<double>(bin) * rate / kTransformSize;
        if (hertz >= kLowestHertz && hertz <= kHighestHertz) {
            // Semitones counted so that 440 Hz is 69. At 44.1 kHz bin 41 lies at about 441 Hz,
            // rounds to 69 and feeds step 9, as do the A's of other octaves.
            const long pitch = std::lround(69 + 12 * std::log2(hertz / 440.0));
            binStep[bin] = static_cast<int>(((pitch % 12) + 12) % 12);
        }
    }
    // A Hann window: it fades both ends of each block, so that a strong tone spills less into
    // distant bins.
    std::array<float, kTransformSize> window {};
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kTransformSize));
    const std::unique_ptr<kiss_fftr_state, FftFree> fft(kiss_fftr_alloc(kTransformSize, 0, nullptr, nullptr));
    std::vector<float> input(kTransformSize);
    std::vector<kiss_fft_cpx> bins(kTransformSize / 2 + 1);

    std::vector<std::vector<float>> chroma(frames, std::vector<float>(12, 0.0f));
    std::vector<float> level(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::size_t first = frame * hop;
        double squares = 0;
        for (std::size_t i = first; i < first + hop; ++i)
            squares += static_cast<double>(mono[i]) * mono[i];
        level[frame] = Decibels(squares / static_cast<double>(hop));
        // Transforms every half size across the frame; their magnitudes add into its chroma.
        for (std::size_t start = first; start + kTransformSize <= std::min(mono.size(), first + hop + kTransformSize / 2);
             start += kTransformSize / 2) {
            for (std::size_t i = 0; i < input.size(); ++i)
                input[i] = mono[start + i] * window[i];
            kiss_fftr(fft.get(), input.data(), bins.data());
            for (std::size_t bin = 1; bin < bins.size(); ++bin) {
                if (binStep[bin] >= 0)
                    chroma[frame][static_cast<std::size_t>(binStep[bin])] += std::hypot(bins[bin].r, bins[bin].i);
            }
        }
        // Scaled to length 1, so the inner product of two profiles is their similarity from 0 to
        // 1, whatever their volume. Quiet frames become all zero and resemble nothing, which keeps
        // two silences from passing as a repeat.
        const float norm = std::sqrt(std::inner_product(chroma[frame].begin(), chroma[frame].end(), chroma[frame].begin(), 0.0f));
        for (float& value : chroma[frame])
            value = level[frame] > kQuietDecibels && norm > 0 ? value / norm : 0.0f;
    }

    const auto reach = static_cast<std::size_t>(kLoudnessSeconds / kFrameSeconds / 2);
    loudness.resize(frames);
    rise.resize(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double sum = 0;
        const std::size_t low = frame >= reach ? frame - reach : 0;
        const std::size_t high = std::min(frames - 1, frame + reach);
        // Averages power, not decibels: 0 dB and -20 dB together give about -3 dB, not -10.
        for (std::size_t i = low; i <= high; ++i)
            sum += std::pow(10.0, level[i] / 10.0);
        loudness[frame] = Decibels(sum / static_cast<double>(high - low + 1));
        // Uses the unsmoothed level, since the averaging above would blur an onset.
        rise[frame] = frame > 0 ? level[frame] - level[frame - 1] : 0.0f;
    }

    // Must come before the loop below, which reads repetition.
    ScoreRepetition(chroma);
    const float loudest = *std::max_element(loudness.begin(), loudness.end());
    score.resize(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // Falls from 1 at the loudest stretch to 0 at 20 dB below it. A frame 10 dB down has
        // strength 0.5 and, if it repeats fully, a score of 0.75.
        const float strength = std::clamp(1 + (loudness[frame] - loudest) / kLoudnessRange, 0.0f, 1.0f);
        score[frame] = 0.5f * strength + 0.5f * repetition[frame];
    }
}

// Compares every pair of frames at least the minimum lag apart, so the time grows with the square
// of the track's length, while working one lag at a time keeps the extra memory linear. A track
// with no such pair gets 0 throughout.
void SectionAnalysis::ScoreRepetition(const std::vector<std::vector<float>>& chroma)
{
    const std::size_t frames = chroma.size();
    const auto minLag = static_cast<std::size_t>(kMinRepeatSeconds / kFrameSeconds);
    const auto context = static_cast<std::size_t>(kRepeatContextSeconds / kFrameSeconds);
    std::vector<float> best(frames, 0.0f);
    std::vector<double> prefix(frames + 1);
    // Along each diagonal of the self-similarity matrix: the mean similarity of a few seconds
    // around each frame with the same seconds one lag later, credited to both copies.
    for (std::size_t lag = minLag; lag < frames; ++lag) {
        const std::size_t length = frames - lag;
        // Running sums give each mean below with one subtraction, however wide the context is. The
        // buffer is reused, so only its first length + 1 entries belong to the current lag; high
        // stays within them.
        prefix[0] = 0;
        for (std::size_t i = 0; i < length; ++i)
            prefix[i + 1] = prefix[i] + std::inner_product(chroma[i].begin(), chroma[i].end(), chroma[i + lag].begin(), 0.0f);
        for (std::size_t i = 0; i < length; ++i) {
            const std::size_t low = i >= context ? i - context : 0;
            const std::size_t high = std::min(length, i + context + 1);
            const auto mean = static_cast<float>((prefix[high] - prefix[low]) / static_cast<double>(high - low));
            best[i] = std::max(best[i], mean);
            best[i + lag] = std::max(best[i + lag], mean);
        }
    }
    // Most music is tonal enough that any two frames look somewhat alike: the scale runs from
    // the track's typical value to its best.
    const float typical = Percentile(best, 0.25);
    const float top = frames > 0 ? *std::max_element(best.begin(), best.end()) : 0.0f;
    repetition.resize(frames);
    for (std::size_t frame = 0; frame < frames; ++frame)
        repetition[frame] = top - typical > 1e-4f ? std::clamp((best[frame] - typical) / (top - typical), 0.0f, 1.0f) : 0.0f;
}

// Counts frames from the start until one comes within 6 dB of the median loudness: with a median
// of -14 dB the intro lasts while frames are below -20. Quiet passages later on do not matter, and
// the cap stops a long soft opening from using up the track.
double SectionAnalysis::IntroEnd() const
{
    if (loudness.empty())
        return 0;
    const float typical = Percentile(loudness, 0.5);
    const auto longest = static_cast<std::size_t>(kIntroLongest * static_cast<double>(loudness.size()));
    std::size_t frame = 0;
    while (frame < longest && loudness[frame] < typical - kIntroDrop)
        ++frame;
    return static_cast<double>(frame) * kFrameSeconds;
}

double SectionAnalysis::WindowScore(double start, double seconds) const
{
    if (score.empty())
        return 0;
    // first stays on a real frame, so at least one frame remains and the bounds for count are
    // valid. A window running past the end is averaged over the frames that exist.
    const auto first = static_cast<std::size_t>(std::clamp(std::lround(start / kFrameSeconds), 0L, static_cast<long>(score.size() - 1)));
    const std::size_t count = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(seconds / kFrameSeconds)), 1, score.size() - first);
    return std::accumulate(score.begin() + static_cast<std::ptrdiff_t>(first), score.begin() + static_cast<std::ptrdiff_t>(first + count), 0.0)
        / static_cast<double>(count);
}

SectionChoice SectionAnalysis::Choose(double clipSeconds) const
{
    SectionChoice choice;
    choice.introEnd = IntroEnd();
    const auto clipFrames = static_cast<std::size_t>(std::lround(clipSeconds / kFrameSeconds));
    if (score.size() <= clipFrames) {
        choice.seconds = Seconds();
        choice.score = WindowScore(0, choice.seconds);
        return choice;
    }
    const std::size_t lastStart = score.size() - clipFrames;
    // A long intro cannot push the start so late that the clip no longer fits, so the first sum
    // stays inside the vector.
    const std::size_t firstStart = std::min(lastStart, static_cast<std::size_t>(choice.introEnd / kFrameSeconds));
    double sum = std::accumulate(score.begin() + static_cast<std::ptrdiff_t>(firstStart),
        score.begin() + static_cast<std::ptrdiff_t>(firstStart + clipFrames), 0.0);
    double bestSum = sum;
    std::size_t best = firstStart;
    for (std::size_t start = firstStart + 1; start <= lastStart; ++start) {
        // Moving the window by one frame adds the score that enters and drops the one that leaves,
        // instead of summing the whole window again.
        sum += score[start + clipFrames - 1] - score[start - 1];
        // The margin makes the earliest of equal windows win and keeps rounding errors in the
        // running sum from moving the choice.
        if (sum > bestSum + 1e-6) {
            bestSum = sum;
            best = start;
        }
    }
    // Move back onto the strongest onset just before, never into the intro.
    const auto snap = static_cast<std::size_t>(kSnapSeconds / kFrameSeconds);
    std::size_t snapped = best;
    for (std::size_t frame = best > snap ? best - snap : 0; frame <= best; ++frame) {
        // Each candidate must beat the one held so far by more than 0.5 dB. If the best start
        // rises by 2 dB and an earlier frame by 5, the earlier one wins, and a following 5.3 does
        // not replace it. The start only ever moves back, so the clip still fits.
        if (frame >= firstStart && rise[frame] > rise[snapped] + 0.5f)
            snapped = frame;
    }
    choice.start = static_cast<double>(snapped) * kFrameSeconds;
    choice.seconds = clipSeconds;
    // Scored again because the snap may have moved the window away from bestSum.
    choice.score = WindowScore(choice.start, clipSeconds);
    return choice;
}
