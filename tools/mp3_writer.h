#pragma once

#include "engine/core/result.h"

#include <filesystem>

class StereoBuffer;

/// Encodes a 44.1 kHz stereo buffer to a constant-bitrate MP3 file with LAME. The file
/// starts with an info frame that records the encoder's delay and padding, so a gapless
/// decoder gives back exactly the buffer's frames and a loop stays seamless. The file
/// appears whole or not at all.
[[nodiscard]] Result<void> WriteMp3(const StereoBuffer& buffer, const std::filesystem::path& path, int kilobitsPerSecond);
