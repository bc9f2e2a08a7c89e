// Decodes one MP3 file with the game's decoder and writes the samples to standard output as
// they come, interleaved: 32-bit little-endian floats (the output of `ffmpeg -i FILE -f f32le -`)
// or, with --s16, signed 16-bit ones (the output of `mpg123 -s FILE`), for comparing whole runs.
// Usage: sq_decode [--s16] FILE

#include "engine/audio/mp3_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    const bool s16 = argc == 3 && std::string_view(argv[1]) == "--s16";
    if (argc != 2 && !s16) {
        std::fprintf(stderr, "usage: %s [--s16] FILE\n", argv[0]);
        return 2;
    }
    std::vector<std::int16_t> converted;
    const Mp3Decoder::Sink write = [&](std::span<const float> piece) -> Result<void> {
        std::size_t count = piece.size();
        std::size_t size = sizeof(float);
        const void* data = piece.data();
        if (s16) {
            converted.resize(piece.size());
            std::transform(piece.begin(), piece.end(), converted.begin(), [](float sample) {
                return static_cast<std::int16_t>(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
            });
            size = sizeof(std::int16_t);
            data = converted.data();
        }
        if (std::fwrite(data, size, count, stdout) != count)
            return Error{"cannot write the samples"};
        return {};
    };
    const Result<Mp3Decoder::StreamFormat> format = Mp3Decoder::StreamFile(argv[argc - 1], write);
    if (!format) {
        std::fprintf(stderr, "sq_decode: %s\n", format.GetError().message.c_str());
        return 1;
    }
    std::fprintf(stderr, "sq_decode: %lld frames, %d Hz, %d channels\n", static_cast<long long>(format->frames),
        format->sampleRate, format->channels);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
