#pragma once

#include "engine/audio/audio_clip.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class Mp3Decoder;

/// Audio files decoded on the decoder's worker for one owner: counts the decodes still on
/// their way and hands each clip to the owner on the main thread. Make it a member of the
/// owner; once it is gone, late results are dropped.
class ClipLoads {
public:
    using Take = std::function<void(AudioClip)>;

    /// Each clip is named after its file without the extension; a file that fails is logged
    /// as "<what> <file> left out: <reason>".
    void Start(Mp3Decoder& decoder, const std::vector<std::filesystem::path>& files, std::string_view what, Take take,
        ClipKeeping keeping = ClipKeeping::Decoded);

    [[nodiscard]] std::size_t Pending() const { return *pending; }

private:
    // Shared weakly with the decoder's callbacks, so they see when the owner is gone.
    std::shared_ptr<std::size_t> pending = std::make_shared<std::size_t>(0);
};
