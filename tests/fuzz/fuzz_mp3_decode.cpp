// A cached song file as the level decodes it: any bytes, whole, through the MP3 decoder.
#include "engine/audio/mp3_decoder.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietOnce();
    const auto bytes = std::as_bytes(std::span(data, size));
    Result<AudioClip> clip = Mp3Decoder::Decode(bytes, "fuzz");
    (void)clip;
    return 0;
}
