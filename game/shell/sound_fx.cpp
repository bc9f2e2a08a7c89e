/*
 * Plays one clip on a pooled source and times its own return with a routine.
 */
#include "game/shell/sound_fx.h"

#include "engine/audio/audio_clip.h"

SoundFx::SoundFx(AudioMixer& mixer, RoutineScheduler& routines)
    : audioSource(mixer)
    , routines(routines)
{
}

void SoundFx::Play(const AudioClip& clip, bool loop)
{
    // A player reused before its give-back came must not be taken away mid-effect.
    routines.StopAll();
    if (clip.Empty()) {
        DisableSoundFx();
        return;
    }
    audioSource.SetClip(clip);
    audioSource.SetLoop(loop);
    audioSource.Play();
    // A clip of 2 seconds frees the player after 2.1.
    routines.Start(GiveBackAfter(clip.Length() + kReleaseMargin));
}

void SoundFx::OnDeactivated()
{
    // A pending give-back left running could return the player during its next effect.
    routines.StopAll();
    audioSource.Stop();
}

Routine SoundFx::GiveBackAfter(double seconds)
{
    co_await Wait(seconds);
    DisableSoundFx();
}
