#pragma once

#include "engine/audio/audio_device.h"
#include "engine/core/result.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>

class AudioMixer;

/// The sound card: SDL pulls float stereo blocks from the mixer on its own thread, at the rate
/// the device plays (the mixer is switched to that rate, and each source resamples its clip to
/// it). Pump() does nothing; the device keeps its own time.
class SdlAudioDevice final : public AudioDevice {
public:
    struct Request {
        int sampleRate = 48000;
        // 1024 frames is about 21 ms at 48 kHz: short enough that a tap's sound follows the
        // tap, long enough that a busy main thread (which holds the mixer's lock briefly)
        // never makes the device run dry.
        int bufferFrames = 1024;
    };

    /// Opens the default output device and starts it. Starts SDL's audio subsystem for as
    /// long as the device lives. Fails with SDL's reason when there is no device to open.
    [[nodiscard]] static Result<std::unique_ptr<SdlAudioDevice>> Open(AudioMixer& mixer, Request request);
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    [[nodiscard]] int SampleRate() const override { return sampleRate; }
    void Pump(double) override { }

    /// Frames per callback as the device granted them.
    [[nodiscard]] int BufferFrames() const { return bufferFrames; }
    /// Frames handed to the device so far; moves on the device's thread.
    [[nodiscard]] std::int64_t FramesMixed() const { return framesMixed.load(std::memory_order_relaxed); }
    /// The name of the driver SDL chose ("pulseaudio", "alsa", "dummy", ...).
    [[nodiscard]] const char* DriverName() const;

private:
    SdlAudioDevice(AudioMixer& mixer);
    static void SDLCALL Fill(void* self, Uint8* stream, int length);

    AudioMixer& mixer;
    SDL_AudioDeviceID device = 0;
    int sampleRate = 0;
    int bufferFrames = 0;
    bool ownsSubsystem = false;
    std::atomic<std::int64_t> framesMixed {0};
};
