#include "tools/import/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

namespace {

using Meter = std::unique_ptr<ebur128_state, void (*)(ebur128_state*)>;

void FreeMeter(ebur128_state* state) { ebur128_destroy(&state); }

constexpr double kLookAheadSeconds = 0.005;
constexpr double kReleaseSeconds = 0.08; // time for the gain to come back up after a peak
constexpr int kPasses = 4;

/// Lowers the gain around every sample that would pass ceiling. The required gain is held
/// over a window of twice the look-ahead and then averaged over the look-ahead, so the gain
/// glides down before a peak and is at or under the required value at the peak itself.
void Limit(std::vector<float>& stereo, int rate, float ceiling)
{
    const std::size_t frames = stereo.size() / 2;
    const auto reach = static_cast<std::size_t>(std::max(1.0, kLookAheadSeconds * rate));
    std::vector<float> required(frames, 1.0f);
    bool any = false;
    for (std::size_t i = 0; i < frames; ++i) {
        const float peak = std::max(std::fabs(stereo[i * 2]), std::fabs(stereo[i * 2 + 1]));
        if (peak > ceiling) {
            required[i] = ceiling / peak;
            any = true;
        }
    }
    if (!any)
        return;
    // Sliding minimum over [i - reach, i + reach].
    std::vector<float> held(frames);
    std::deque<std::size_t> window;
    for (std::size_t i = 0, next = 0; i < frames; ++i) {
        for (; next < frames && next <= i + reach; ++next) {
            while (!window.empty() && required[window.back()] >= required[next])
                window.pop_back();
            window.push_back(next);
        }
        while (window.front() + reach < i)
            window.pop_front();
        held[i] = required[window.front()];
    }
    // Centred moving average over the look-ahead, then a gentle release.
    const std::size_t half = reach / 2;
    double sum = 0;
    std::size_t count = 0;
    std::size_t low = 0;
    std::size_t high = 0;
    float gain = 1.0f;
    const auto releaseStep = static_cast<float>(1.0 / (kReleaseSeconds * rate));
    for (std::size_t i = 0; i < frames; ++i) {
        for (; high < frames && high <= i + half; ++high, ++count)
            sum += held[high];
        for (; low + half < i; ++low, --count)
            sum -= held[low];
        const auto smooth = static_cast<float>(sum / static_cast<double>(count));
        gain = std::min(smooth, gain + releaseStep);
        stereo[i * 2] *= gain;
        stereo[i * 2 + 1] *= gain;
    }
    // The average can sit a rounding error above the required gain.
    for (float& sample : stereo)
        sample = std::clamp(sample, -ceiling, ceiling);
}

void Scale(std::vector<float>& samples, double decibels)
{
    const auto factor = static_cast<float>(std::pow(10.0, decibels / 20.0));
    for (float& sample : samples)
        sample *= factor;
}

} // namespace

std::optional<double> IntegratedLoudness(std::span<const float> interleaved, int channels, int rate)
{
    if (channels < 1 || rate < 1 || interleaved.empty())
        return std::nullopt;
    Meter meter(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_I), &FreeMeter);
    if (!meter)
        return std::nullopt;
    if (ebur128_add_frames_float(meter.get(), interleaved.data(), interleaved.size() / static_cast<std::size_t>(channels)) != EBUR128_SUCCESS)
        return std::nullopt;
    double loudness = 0;
    if (ebur128_loudness_global(meter.get(), &loudness) != EBUR128_SUCCESS || !std::isfinite(loudness))
        return std::nullopt;
    return loudness;
}

std::optional<double> NormaliseLoudness(std::vector<float>& stereo, int rate, double targetLufs, float ceiling)
{
    std::optional<double> loudness = IntegratedLoudness(stereo, 2, rate);
    for (int pass = 0; loudness && pass < kPasses; ++pass) {
        const double missing = targetLufs - *loudness;
        if (std::fabs(missing) < 0.1)
            break;
        Scale(stereo, missing);
        Limit(stereo, rate, ceiling);
        const std::optional<double> reached = IntegratedLoudness(stereo, 2, rate);
        // A limiter that already holds every peak cannot make it louder.
        const bool stuck = reached && missing > 0 && *reached - *loudness < 0.05;
        loudness = reached;
        if (stuck)
            break;
    }
    return loudness;
}
