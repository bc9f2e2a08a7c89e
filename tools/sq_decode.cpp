// Decodes one MP3 file with the game's decoder and writes the samples to standard output as
// they come, interleaved: 32-bit little-endian floats (the output of `ffmpeg -i FILE -f f32le -`)
// or, with --s16, signed 16-bit ones (the output of `mpg123 -s FILE`), for comparing whole runs.
// Usage: sq_decode [--s16] FILE

#include "engine/audio/mp3_decoder.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

template <typename Sample>
Result<void> Write(std::span<const Sample> piece)
{
    if (std::fwrite(piece.data(), sizeof(Sample), piece.size(), stdout) != piece.size())
        return Error{"cannot write the samples"};
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    const bool s16 = argc == 3 && std::string_view(argv[1]) == "--s16";
    if (argc != 2 && !s16) {
        std::fprintf(stderr, "usage: %s [--s16] FILE\n", argv[0]);
        return 2;
    }
    const char* file = argv[argc - 1];
    const Result<Mp3Decoder::StreamFormat> format
        = s16 ? Mp3Decoder::StreamFile16(file, Write<std::int16_t>) : Mp3Decoder::StreamFile(file, Write<float>);
    if (!format) {
        std::fprintf(stderr, "sq_decode: %s\n", format.GetError().message.c_str());
        return 1;
    }
    std::fprintf(stderr, "sq_decode: %lld frames, %d Hz, %d channels\n", static_cast<long long>(format->frames),
        format->sampleRate, format->channels);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
