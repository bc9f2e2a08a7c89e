/*
 * Makes a short stereo clip from a decoded track. The section analysis picks the start from a mono
 * mix, the samples are cut from the original channels, then faded, and the loudness is measured
 * and normalised last. That order matters: the measurement covers the clip as it will be heard,
 * fades included.
 */
#include "tools/import/clip_maker.h"

#include "tools/import/audio_file.h"
#include "tools/import/loudness.h"

#include <algorithm>
#include <cmath>

namespace {

void Fade(std::vector<float>& stereo, int rate, double inSeconds, double outSeconds)
{
    const std::size_t frames = stereo.size() / 2;
    // Each fade takes at most a quarter of the clip, so the two never overlap. A clip of 88200
    // frames at 44100 Hz has its one-second fade-out cut from 44100 to 22050 frames.
    const auto fadeIn = std::min(frames / 4, static_cast<std::size_t>(inSeconds * rate));
    const auto fadeOut = std::min(frames / 4, static_cast<std::size_t>(outSeconds * rate));
    for (std::size_t i = 0; i < fadeIn; ++i) {
        const auto gain = static_cast<float>(i) / static_cast<float>(fadeIn);
        stereo[i * 2] *= gain;
        stereo[i * 2 + 1] *= gain;
    }
    for (std::size_t i = 0; i < fadeOut; ++i) {
        // An equal-power curve: the ear hears a linear fade drop off too early.
        const auto gain = static_cast<float>(std::cos(0.5 * M_PI * static_cast<double>(i + 1) / static_cast<double>(fadeOut)));
        const std::size_t frame = frames - fadeOut + i;
        stereo[frame * 2] *= gain;
        stereo[frame * 2 + 1] *= gain;
    }
}

} // namespace

Result<Clip> MakeClip(const PcmAudio& audio, const ClipSettings& settings)
{
    Clip clip;
    clip.rate = audio.rate;
    const SectionAnalysis analysis(audio.Mono(), audio.rate);
    clip.section = analysis.Choose(settings.clipSeconds);
    clip.wholeTrack = audio.Seconds() <= settings.clipSeconds;

    const auto frames = static_cast<std::size_t>(audio.Frames());
    const auto first = std::min(frames, static_cast<std::size_t>(clip.section.start * audio.rate));
    // A start near the end gives fewer frames than asked for rather than reading past the track.
    const std::size_t count = clip.wholeTrack ? frames : std::min(frames - first, static_cast<std::size_t>(settings.clipSeconds * audio.rate));
    clip.stereo = audio.Stereo(first, count);
    // Takes the length from the samples really cut: 330750 frames at 44100 Hz are 7.5 s.
    if (clip.wholeTrack)
        clip.section.seconds = static_cast<double>(count) / audio.rate;
    Fade(clip.stereo, audio.rate, settings.fadeInSeconds, settings.fadeOutSeconds);

    const std::optional<double> before = IntegratedLoudness(clip.stereo, 2, audio.rate);
    if (!before)
        return Error {"holds only silence"};
    clip.loudnessBefore = *before;
    const std::optional<double> after = NormaliseLoudness(clip.stereo, audio.rate, settings.targetLufs, settings.ceiling);
    // If no second measurement comes back, the first one stands.
    clip.loudnessAfter = after.value_or(*before);
    return clip;
}
