#pragma once

#include <optional>
#include <span>
#include <vector>

/// EBU R128 integrated loudness (LUFS) of interleaved audio; nothing for silence.
[[nodiscard]] std::optional<double> IntegratedLoudness(std::span<const float> interleaved, int channels, int rate);

/// Brings interleaved stereo audio to targetLufs. Where the gain would push a sample past
/// ceiling, a look-ahead limiter holds it under, and the gain is raised again until the
/// loudness meets the target (within a tenth of a unit) or the audio is as loud as it gets.
/// Returns the loudness reached; nothing for silence (left as it is).
std::optional<double> NormaliseLoudness(std::vector<float>& stereo, int rate, double targetLufs, float ceiling);
