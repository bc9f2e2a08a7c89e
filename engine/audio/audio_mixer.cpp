/*
 * Keeps the list of registered sources and sums them into the device's buffer. One mutex covers
 * the list, the rate and the sources' playback state, so a whole Mix() sees them unchanged by
 * other threads.
 */
#include "engine/audio/audio_mixer.h"

#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cassert>

AudioMixer::AudioMixer(int sampleRate)
    : sampleRate(sampleRate > 0 ? sampleRate : kDefaultSampleRate)
{
    // Room for the game's players up front, so registering one rarely allocates under the
    // lock the device thread waits on.
    sources.reserve(32);
}

AudioMixer::~AudioMixer()
{
    assert(sources.empty() && "every AudioSource must be destroyed before its mixer");
}

int AudioMixer::SampleRate() const
{
    std::lock_guard lock(mutex);
    return sampleRate;
}

void AudioMixer::SetSampleRate(int rate)
{
    if (rate <= 0)
        return;
    std::lock_guard lock(mutex);
    sampleRate = rate;
}

void AudioMixer::Mix(std::span<float> out)
{
    std::fill(out.begin(), out.end(), 0.0f);
    std::lock_guard lock(mutex);
    for (AudioSource* source : sources)
        source->MixInto(out, sampleRate);
    // Clamped once after the sum, not per source: 0.8 + 0.7 - 0.6 gives 0.9, where clamping on the
    // way would give 0.4.
    for (float& value : out)
        value = std::clamp(value, -1.0f, 1.0f);
}

std::size_t AudioMixer::SourceCount() const
{
    std::lock_guard lock(mutex);
    return sources.size();
}

void AudioMixer::Add(AudioSource& source)
{
    std::lock_guard lock(mutex);
    sources.push_back(&source);
}

void AudioMixer::Remove(AudioSource& source)
{
    std::lock_guard lock(mutex);
    // Waits for a running Mix() to finish, so the source is no longer in use once this returns.
    sources.erase(std::remove(sources.begin(), sources.end(), &source), sources.end());
}
