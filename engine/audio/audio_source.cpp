/*
 * Plays a clip by moving a fractional frame position through it at the ratio of clip rate to
 * device rate. The control methods take the mixer's lock and change the flags, clip or position.
 * AudioMixer::Mix() already holds that lock when it calls MixInto(), so MixInto() and its helpers
 * must not take it again: the mutex is not recursive. MixInto() either mixes through MixFrom() or,
 * at zero gain, only moves the position; both leave the clip's end to WrapOrEnd().
 */
#include "engine/audio/audio_source.h"

#include "engine/audio/audio_mixer.h"
#include "engine/audio/stream_window.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <mutex>

AudioSource::AudioSource(AudioMixer& mixer)
    : mixer(mixer)
{
    // Done in the body, after every field has its initial value, because the device thread may mix
    // this source as soon as it is listed.
    mixer.Add(*this);
}

AudioSource::~AudioSource()
{
    mixer.Remove(*this);
}

void AudioSource::SetClip(AudioClip newClip)
{
    // The file is opened here, on the main thread, and the old clip's samples or window are
    // freed here too, never in Mix().
    std::unique_ptr<StreamWindow> window;
    if (newClip.IsStreamed()) {
        Result<std::unique_ptr<StreamWindow>> opened = StreamWindow::Open(newClip);
        if (opened) {
            window = std::move(*opened);
        } else {
            Log::Warning("audio: clip {} plays nothing: {}", newClip.Name(), opened.GetError().message);
            newClip = AudioClip();
        }
    }
    // Declared before the lock, as window is, so both are destroyed after the lock is released.
    // Freeing a long clip's samples then does not hold up the device thread.
    AudioClip old;
    std::lock_guard lock(mixer.mutex);
    old = std::move(clip);
    clip = std::move(newClip);
    // The old window leaves in the local variable, and a clip in memory leaves stream null, which
    // is how MixInto() and SampleAt() tell the two kinds apart.
    window.swap(stream);
    playing = false;
    paused = false;
    position = 0;
}

void AudioSource::Play(double fromSeconds)
{
    std::lock_guard lock(mixer.mutex);
    playing = !clip.Empty();
    paused = false;
    // Counted in the clip's own frames, whatever the device's rate: 1.5 s of a 44100 Hz clip is
    // frame 66150.
    position = std::clamp(fromSeconds * clip.SampleRate(), 0.0, static_cast<double>(clip.Frames()));
}

void AudioSource::Pause()
{
    std::lock_guard lock(mixer.mutex);
    // Pausing a source that is not playing leaves it unpaused, so paused implies playing.
    paused = playing;
}

void AudioSource::UnPause()
{
    std::lock_guard lock(mixer.mutex);
    paused = false;
}

void AudioSource::Stop()
{
    std::lock_guard lock(mixer.mutex);
    playing = false;
    paused = false;
    position = 0;
}

void AudioSource::SetLoop(bool value)
{
    std::lock_guard lock(mixer.mutex);
    loop = value;
}

bool AudioSource::Loop() const
{
    std::lock_guard lock(mixer.mutex);
    return loop;
}

void AudioSource::SetVolume(float value)
{
    std::lock_guard lock(mixer.mutex);
    volume = std::clamp(value, 0.0f, 1.0f);
}

float AudioSource::Volume() const
{
    std::lock_guard lock(mixer.mutex);
    return volume;
}

void AudioSource::SetMute(bool value)
{
    std::lock_guard lock(mixer.mutex);
    mute = value;
}

bool AudioSource::Mute() const
{
    std::lock_guard lock(mixer.mutex);
    return mute;
}

double AudioSource::Time() const
{
    std::lock_guard lock(mixer.mutex);
    return clip.SampleRate() > 0 ? position / clip.SampleRate() : 0.0;
}

void AudioSource::SetTime(double seconds)
{
    std::lock_guard lock(mixer.mutex);
    // Play() sets its own position, so a time set on a stopped source does not carry over to the
    // next start.
    position = std::clamp(seconds * clip.SampleRate(), 0.0, static_cast<double>(clip.Frames()));
}

bool AudioSource::IsPlaying() const
{
    std::lock_guard lock(mixer.mutex);
    return playing && !paused;
}

bool AudioSource::IsPaused() const
{
    std::lock_guard lock(mixer.mutex);
    return playing && paused;
}

void AudioSource::ReadRecentSamples(int channel, std::span<float> out) const
{
    std::lock_guard lock(mixer.mutex);
    const std::int64_t frames = clip.Frames();
    if (frames == 0) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    const float gain = Gain();
    const int readChannel = std::max(channel, 0);
    // May be negative near the clip's start: at position 100 with 256 values wanted, reading
    // begins at frame -156.
    const std::int64_t start = static_cast<std::int64_t>(position) - static_cast<std::int64_t>(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int64_t frame = start + static_cast<std::int64_t>(i);
        // The remainder of a negative number is negative in C++, hence the second step: in a clip
        // of 1000 frames, -156 becomes 844, the tail heard before the loop.
        if (frame < 0 && loop)
            frame = ((frame % frames) + frames) % frames;
        out[i] = frame >= 0 && frame < frames ? gain * SampleAt(frame, readChannel) : 0.0f;
    }
}

void AudioSource::MixInto(std::span<float> out, int deviceRate)
{
    if (!playing || paused || clip.Empty())
        return;
    // Clip frames per device frame: a 22050 Hz clip on a 44100 Hz device moves on by 0.5 each
    // time.
    const double step = static_cast<double>(clip.SampleRate()) / deviceRate;
    const float gain = Gain();
    if (gain == 0.0f) {
        AdvanceSilently(static_cast<std::int64_t>(out.size() / AudioMixer::kChannels), step);
        return;
    }
    // Chosen once per buffer, so the inner loop does not test for a stream at every sample.
    if (stream)
        MixFrom(out, step, gain, [this](std::int64_t frame, int channel) { return stream->Sample(frame, channel); });
    else
        MixFrom(out, step, gain, [this](std::int64_t frame, int channel) { return clip.Sample(frame, channel); });
}

// Interpolates linearly between neighbouring frames. At position 10.25, with 0.2 in frame 10 and
// 0.6 in frame 11, the value is 0.2 + 0.4 * 0.25 = 0.3 before gain.
template <typename Read>
void AudioSource::MixFrom(std::span<float> out, double step, float gain, const Read& read)
{
    const std::size_t frames = out.size() / AudioMixer::kChannels;
    const std::int64_t clipFrames = clip.Frames();
    float* target = out.data();
    for (std::size_t i = 0; i < frames; ++i, target += AudioMixer::kChannels) {
        const auto index = static_cast<std::int64_t>(position);
        const float fraction = static_cast<float>(position - static_cast<double>(index));
        // Past the last frame the next one is the first when looping; otherwise the last
        // frame is held, so a clip's end is not pulled towards zero.
        std::int64_t next = index + 1;
        if (next >= clipFrames)
            next = loop ? 0 : index;
        for (int channel = 0; channel < AudioMixer::kChannels; ++channel) {
            const float from = read(index, channel);
            const float to = read(next, channel);
            // Added, not assigned, since earlier sources have already written to the buffer.
            target[channel] += gain * (from + (to - from) * fraction);
        }
        position += step;
        // When the clip has ended, the rest of the buffer keeps what the other sources put there.
        if (position >= static_cast<double>(clipFrames) && !WrapOrEnd())
            return;
    }
}

float AudioSource::SampleAt(std::int64_t frame, int channel) const
{
    return stream ? stream->Sample(frame, channel) : clip.Sample(frame, channel);
}

void AudioSource::AdvanceSilently(std::int64_t deviceFrames, double step)
{
    // Takes the whole buffer in one step, so a short looping clip may pass its end several times
    // here.
    position += static_cast<double>(deviceFrames) * step;
    if (position >= static_cast<double>(clip.Frames()))
        WrapOrEnd();
}

bool AudioSource::WrapOrEnd()
{
    if (loop) {
        // Keeps the overshoot so that the loop stays in time: with 1000 frames, 1000.5 becomes 0.5
        // and 2300.5 becomes 300.5.
        position = std::fmod(position, static_cast<double>(clip.Frames()));
        return true;
    }
    // The same state as after Stop(), so Time() reads 0 once a clip has run out.
    playing = false;
    paused = false;
    position = 0;
    return false;
}
