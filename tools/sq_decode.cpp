// Decodes one MP3 file with the game's decoder and writes the samples to standard output
// as 32-bit little-endian floats, interleaved: the same output as `ffmpeg -i FILE -f f32le -`,
// for comparing the two on whole runs.
// Usage: sq_decode FILE

#include "engine/audio/mp3_decoder.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const Result<AudioClip> clip = Mp3Decoder::DecodeFile(argv[1]);
    if (!clip) {
        std::fprintf(stderr, "sq_decode: %s\n", clip.GetError().message.c_str());
        return 1;
    }
    const std::span<const float> samples = clip->Samples();
    if (std::fwrite(samples.data(), sizeof(float), samples.size(), stdout) != samples.size())
        return 1;
    std::fprintf(stderr, "sq_decode: %lld frames, %d Hz, %d channels\n", static_cast<long long>(clip->Frames()),
        clip->SampleRate(), clip->Channels());
    return 0;
}
