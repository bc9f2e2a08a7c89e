/*
 * Queues a list of files on the decoder's worker and passes each finished clip to one shared
 * handler, with a weakly held counter telling the callbacks whether the owner still exists.
 */
#include "engine/audio/clip_loads.h"

#include "engine/audio/mp3_decoder.h"
#include "engine/core/log.h"

#include <string>

void ClipLoads::Start(Mp3Decoder& decoder, const std::vector<std::filesystem::path>& files, std::string_view what, Take take,
    ClipKeeping keeping)
{
    auto shared = std::make_shared<Take>(std::move(take));
    for (const auto& file : files) {
        ++*pending;
        decoder.DecodeFileAsync(file, file.stem().string(),
            [counter = std::weak_ptr<std::size_t>(pending), shared, file, what = std::string(what)](Result<AudioClip> clip) {
                auto alive = counter.lock();
                if (!alive)
                    return;
                // Counted off before the outcome is looked at, so failed files count too and the
                // last file's take already sees Pending() at 0.
                --*alive;
                if (!clip) {
                    Log::Error("{} {} left out: {}", what, file.string(), clip.GetError().message);
                    return;
                }
                (*shared)(std::move(clip).Value());
            },
            keeping);
    }
}
