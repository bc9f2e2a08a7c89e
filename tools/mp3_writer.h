#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <span>
#include <vector>

class StereoBuffer;

/// Encodes a 44.1 kHz stereo buffer to a constant-bitrate MP3 file with LAME. The file
/// starts with an info frame that records the encoder's delay and padding, so a gapless
/// decoder gives back exactly the buffer's frames and a loop stays seamless. The file
/// appears whole or not at all.
[[nodiscard]] Result<void> WriteMp3(const StereoBuffer& buffer, const std::filesystem::path& path, int kilobitsPerSecond);

/// Encodes interleaved stereo at any rate LAME takes to a constant-bitrate 44.1 kHz MP3 (LAME
/// resamples), with the same info frame.
[[nodiscard]] Result<std::vector<unsigned char>> EncodeMp3(std::span<const float> stereo, int sampleRate, int kilobitsPerSecond);

/// Writes bytes beside path and renames them into place: the file appears whole or not at all.
[[nodiscard]] Result<void> WriteFileWhole(std::span<const unsigned char> bytes, const std::filesystem::path& path);
