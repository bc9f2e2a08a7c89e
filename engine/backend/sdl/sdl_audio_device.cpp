#include "engine/backend/sdl/sdl_audio_device.h"

#include "engine/audio/audio_mixer.h"
#include "engine/backend/sdl/system_allocations.h"
#include "engine/core/log.h"

#include <fmt/format.h>

#include <cstring>
#include <span>

Result<std::unique_ptr<SdlAudioDevice>> SdlAudioDevice::Open(AudioMixer& mixer, Request request)
{
    SystemAllocationsScope systemAllocations;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Error {fmt::format("audio: SDL could not start its audio: {}", SDL_GetError())};
    std::unique_ptr<SdlAudioDevice> result(new SdlAudioDevice(mixer));
    result->ownsSubsystem = true;

    SDL_AudioSpec wanted {};
    wanted.freq = request.sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = AudioMixer::kChannels;
    wanted.samples = static_cast<Uint16>(request.bufferFrames);
    wanted.callback = &SdlAudioDevice::Fill;
    wanted.userdata = result.get();
    SDL_AudioSpec granted {};
    // The rate and block size may follow the device; the sample format and the channel count
    // may not, so SDL converts to what the card takes and the mixer always writes float stereo.
    const int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
    result->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, allowed);
    if (result->device == 0)
        return Error {fmt::format("audio: no output device could be opened: {}", SDL_GetError())};

    result->sampleRate = granted.freq;
    result->bufferFrames = granted.samples;
    if (granted.freq != mixer.SampleRate())
        mixer.SetSampleRate(granted.freq);
    Log::Info("audio: {} at {} Hz, {} frames a block", result->DriverName(), granted.freq, granted.samples);
    SDL_PauseAudioDevice(result->device, 0);
    return result;
}

SdlAudioDevice::SdlAudioDevice(AudioMixer& mixer)
    : mixer(mixer)
{
}

SdlAudioDevice::~SdlAudioDevice()
{
    // Closing waits for a callback in progress, so the mixer is never read after this.
    if (device != 0)
        SDL_CloseAudioDevice(device);
    if (ownsSubsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const char* SdlAudioDevice::DriverName() const
{
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "unknown";
}

void SDLCALL SdlAudioDevice::Fill(void* self, Uint8* stream, int length)
{
    auto& device = *static_cast<SdlAudioDevice*>(self);
    const auto values = static_cast<std::size_t>(length) / sizeof(float);
    // The stream is float-aligned: SDL allocates it for the float format asked for.
    std::span<float> out(reinterpret_cast<float*>(stream), values);
    device.mixer.Mix(out);
    device.framesMixed.fetch_add(static_cast<std::int64_t>(values / AudioMixer::kChannels), std::memory_order_relaxed);
}
