#pragma once

#include "engine/audio/audio_source.h"
#include "engine/core/routine.h"
#include "game/shell/object_pool.h"

class AudioMixer;

/// One pooled effect player: plays a clip on its own source and gives itself back to the
/// pool once the clip has had time to play through.
class SoundFx final : public PooledObject {
public:
    /// mixer and routines must outlive the player.
    SoundFx(AudioMixer& mixer, RoutineScheduler& routines);

    /// Plays clip and gives the player back after the clip's length plus a short margin,
    /// also when looping, so a looping effect is heard for one length. An empty clip plays
    /// nothing and the player goes back at once, as nothing would ever free it.
    void Play(const AudioClip& clip, bool loop);
    /// Stops the effect and gives the player back to its pool.
    void DisableSoundFx() { ReturnToPool(); }

    [[nodiscard]] const AudioSource& Source() const { return audioSource; }

    /// Time after the clip's end before the player is free again, so a clip whose decoded
    /// length rounds down is not cut short.
    static constexpr double kReleaseMargin = 0.1;

protected:
    void OnDeactivated() override;

private:
    Routine GiveBackAfter(double seconds);

    AudioSource audioSource;
    RoutineOwner routines; // after the source: the give-back routine goes first
};
