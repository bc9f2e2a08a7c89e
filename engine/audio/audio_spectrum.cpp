/*
 * Turns the sound a source has just played into one magnitude per frequency band.
 * GetSpectrumData() fetches twice as many recent samples as there are bands and hands them to
 * Analyse(), which weights them, runs a real FFT and scales the bins back to amplitudes. Prepare()
 * must come before the transform, as it sizes the buffers and builds the plan and weights. These
 * are kept between calls and rebuilt only when the size or window changes, so one object's calls
 * share state and must not overlap.
 */
#include "engine/audio/audio_spectrum.h"

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr std::size_t kMinimumBands = 64;
constexpr std::size_t kMaximumBands = 8192;

// A power of two has a single bit set, so 64 & 63 is 0 while 96 & 95 is 64. Zero would pass that
// test and is ruled out first.
bool IsPowerOfTwo(std::size_t value) { return value != 0 && (value & (value - 1)) == 0; }

float WindowWeight(FftWindow window, std::size_t index, std::size_t count)
{
    const double n = static_cast<double>(index);
    const double last = static_cast<double>(count - 1);
    // Runs from 0 at the first sample to a full turn at the last, so the cosine windows are
    // symmetric. Hamming, for example, weighs 0.08 at both ends and nearly 1 in the middle. The
    // count must be above 1 or this divides by zero.
    const double turn = 2 * std::numbers::pi * n / last;
    switch (window) {
    case FftWindow::Rectangular:
        return 1.0f;
    case FftWindow::Triangular:
        return static_cast<float>(1.0 - std::abs((n - last / 2) / (static_cast<double>(count) / 2)));
    case FftWindow::Hamming:
        return static_cast<float>(0.54 - 0.46 * std::cos(turn));
    case FftWindow::Hanning:
        return static_cast<float>(0.5 - 0.5 * std::cos(turn));
    case FftWindow::Blackman:
        return static_cast<float>(0.42 - 0.5 * std::cos(turn) + 0.08 * std::cos(2 * turn));
    case FftWindow::BlackmanHarris:
        return static_cast<float>(0.35875 - 0.48829 * std::cos(turn) + 0.14128 * std::cos(2 * turn)
            - 0.01168 * std::cos(3 * turn));
    }
    return 1.0f;
}

} // namespace

void Spectrum::FftFree::operator()(kiss_fftr_state* state) const { kiss_fftr_free(state); }

Spectrum::Spectrum() = default;
Spectrum::~Spectrum() = default;

void Spectrum::GetSpectrumData(const AudioSource& source, std::span<float> samples, int channel, FftWindow window)
{
    // Cleared before the checks, so a refused size or a source that is not playing yields silence,
    // not the previous call's values.
    std::fill(samples.begin(), samples.end(), 0.0f);
    if (!IsPowerOfTwo(samples.size()) || samples.size() < kMinimumBands || samples.size() > kMaximumBands) {
        Log::Error("spectrum: {} bands asked for; a power of two from {} to {} is needed", samples.size(),
            kMinimumBands, kMaximumBands);
        return;
    }
    if (!source.IsPlaying())
        return;
    time.resize(samples.size() * 2);
    source.ReadRecentSamples(channel, time);
    Analyse(time, samples, window);
}

void Spectrum::Analyse(std::span<const float> input, std::span<float> magnitudes, FftWindow window)
{
    const std::size_t count = input.size();
    // Each band needs two time samples, so 64 bands take exactly 128.
    if (!IsPowerOfTwo(count) || count < 2 * kMinimumBands || magnitudes.size() * 2 != count) {
        Log::Error("spectrum: {} time samples for {} bands", count, magnitudes.size());
        std::fill(magnitudes.begin(), magnitudes.end(), 0.0f);
        return;
    }
    Prepare(count, window);
    for (std::size_t i = 0; i < count; ++i)
        windowed[i] = input[i] * weights[i];
    // The float buffer is read as pairs of real and imaginary parts. 128 samples give 65 bins,
    // hence 130 floats; the last bin has no band and is left out below.
    auto* bins = reinterpret_cast<kiss_fft_cpx*>(frequencyBuffer.data());
    kiss_fftr(fft.get(), windowed.data(), bins);
    // A sine of amplitude A puts A/2 * sum(weights) into its bin; doubling over the sum
    // reads the amplitude back.
    const float scale = 2.0f / weightSum;
    // With the rectangular window and 128 samples the weights sum to 128, so a sine of amplitude
    // 0.5 centred on a bin puts 32 there and reads back as 0.5.
    for (std::size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k] = std::hypot(bins[k].r, bins[k].i) * scale;
}

void Spectrum::Prepare(std::size_t transformSize, FftWindow window)
{
    if (transformSize != size) {
        fft.reset(kiss_fftr_alloc(static_cast<int>(transformSize), 0, nullptr, nullptr));
        frequencyBuffer.assign((transformSize / 2 + 1) * 2, 0.0f);
        windowed.resize(transformSize);
        size = transformSize;
        // Forces new weights below even when the window is the same, since they depend on the
        // length too.
        weights.clear();
    }
    // A change of window alone keeps the FFT plan and its buffers.
    if (weights.empty() || window != preparedWindow) {
        weights.resize(transformSize);
        double sum = 0;
        for (std::size_t i = 0; i < transformSize; ++i) {
            weights[i] = WindowWeight(window, i, transformSize);
            sum += weights[i];
        }
        weightSum = static_cast<float>(sum);
        preparedWindow = window;
    }
}
