#pragma once

#include "engine/audio/audio_clip.h"

#include <cstdint>
#include <memory>
#include <span>

class AudioMixer;
class StreamWindow;

/// One player of one clip at a time, heard through the mixer it was made on: play, pause,
/// loop, volume, mute and a playback position that the device moves on. Its methods belong
/// to the main thread; the mixer reads and advances it under its lock.
class AudioSource {
public:
    /// Registers with mixer until destroyed; mixer must outlive the source.
    explicit AudioSource(AudioMixer& mixer);
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    /// Stops the source and rewinds it; an empty clip plays nothing. A streamed clip whose
    /// file cannot be opened is logged and plays nothing either.
    void SetClip(AudioClip clip);
    [[nodiscard]] const AudioClip& Clip() const { return clip; }

    /// Starts the clip at fromSeconds (the start by default), also when already playing.
    void Play(double fromSeconds = 0.0);
    /// Holds the position; IsPlaying() is false until UnPause().
    void Pause();
    void UnPause();
    /// Stops and rewinds to the start.
    void Stop();

    void SetLoop(bool value);
    [[nodiscard]] bool Loop() const;
    /// Clamped to [0, 1].
    void SetVolume(float value);
    [[nodiscard]] float Volume() const;
    /// A muted source keeps playing (its position moves on) but adds nothing to the mix.
    void SetMute(bool value);
    [[nodiscard]] bool Mute() const;

    /// Playback position in seconds of the clip.
    [[nodiscard]] double Time() const;
    /// Clamped to the clip's length; keeps playing or paused as it was.
    void SetTime(double seconds);

    /// Started and neither paused, stopped nor run off the end of a clip that does not loop.
    [[nodiscard]] bool IsPlaying() const;
    [[nodiscard]] bool IsPaused() const;

    /// The last out.size() frames of channel before the playback position, as heard (volume
    /// and mute applied); frames before the clip's start are silence unless it loops. For the
    /// spectrum, which looks at what is playing now.
    void ReadRecentSamples(int channel, std::span<float> out) const;

private:
    friend class AudioMixer;
    /// Adds this source into out at the device's rate. Called with the mixer's lock held.
    void MixInto(std::span<float> out, int deviceRate);
    /// The mixing loop over one way of reading the clip's samples.
    template <typename Read>
    void MixFrom(std::span<float> out, double step, float gain, const Read& read);
    void AdvanceSilently(std::int64_t deviceFrames, double step);
    /// Wraps or ends the position after it passed the clip's end; false when it ended.
    bool WrapOrEnd();
    [[nodiscard]] float Gain() const { return mute ? 0.0f : volume; }
    /// The clip's sample, from memory or from the stream's window. Called with the lock held.
    [[nodiscard]] float SampleAt(std::int64_t frame, int channel) const;

    AudioMixer& mixer;
    AudioClip clip;
    // The decoded neighbourhood of the position when the clip is streamed; reading it may
    // decode, which changes the window but not what the source plays.
    std::unique_ptr<StreamWindow> stream;
    double position = 0; // frames of the clip; fractional when resampling
    bool playing = false;
    bool paused = false;
    bool loop = false;
    bool mute = false;
    float volume = 1;
};
