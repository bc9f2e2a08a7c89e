// A file of a music folder as the import reads it: its tags, then its audio (at most a few
// seconds of it). The readers take paths, so each input is written to a file first.
#include "fuzz_target.h"
#include "tools/import/audio_file.h"
#include "tools/import/track_tags.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    if (size == 0)
        return 0;
    // The first byte picks the file's extension, which decides how the readers treat it.
    static constexpr const char* kExtensions[] = {".mp3", ".flac", ".ogg", ".wav", ".m4a"};
    const std::string extension = kExtensions[data[0] % std::size(kExtensions)];
    const std::filesystem::path file = std::filesystem::temp_directory_path()
        / ("songquiz-fuzz-import-" + std::to_string(::getpid()) + extension);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const TrackTags tags = ReadTrackTags(file);
    (void)tags;
    Result<PcmAudio> audio = ReadAudioFile(file, 3.0);
    (void)audio;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return 0;
}
