#pragma once

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/clip_loads.h"
#include "engine/core/routine.h"
#include "engine/core/singleton.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class AudioMixer;
class KeyValueStore;
class Mp3Decoder;

/// Stored switch of the background music, 1 on and 0 off.
inline constexpr std::string_view kMusicEnabledKey = "music_enabled";
/// The home panel's track.
inline constexpr std::string_view kBackgroundTrack = "BGM_Game";

/// The home panel's looping music on one player: started a moment after the panel comes up,
/// stopped while a level is played, and silent whenever the music switch is off.
class BackgroundMusic : public SingletonComponent<BackgroundMusic> {
public:
    struct Services {
        KeyValueStore& store;
        AudioMixer& mixer;
        RoutineScheduler& routines;
    };
    /// Who analyses the music for the spectrum bars once it plays.
    using SpectrumHandOver = std::function<void(AudioSource&)>;

    /// Delay between choosing a track and hearing it, so it does not start under the
    /// panel's own opening.
    static constexpr double kStartDelay = 0.5;

    /// Seeds both sound switches with 1 when they are missing; the first player made is the
    /// instance. clipBacks
    /// are keyed by clip name.
    explicit BackgroundMusic(Services services, std::vector<AudioClip> clipBacks = {});
    ~BackgroundMusic();
    BackgroundMusic(const BackgroundMusic&) = delete;
    BackgroundMusic& operator=(const BackgroundMusic&) = delete;

    /// The background track's file under the assets folder.
    [[nodiscard]] static std::filesystem::path TrackFile(const std::filesystem::path& assetsDir)
    {
        return assetsDir / "Sounds" / (std::string(kBackgroundTrack) + ".mp3");
    }
    /// Opens music files on the decoder's worker, to be decoded as they play; each clip, named after its file without
    /// the extension, is added when the main thread receives it. A file that fails is logged
    /// and left out.
    void LoadClipsAsync(Mp3Decoder& decoder, const std::vector<std::filesystem::path>& files);
    /// Decodes still on their way.
    [[nodiscard]] std::size_t PendingLoads() const { return loads.Pending(); }
    /// A clip chosen by SwitchMusic before it was loaded starts when it arrives.
    void AddClip(AudioClip clip);
    [[nodiscard]] bool HasClip(std::string_view name) const;

    void SetSpectrumHandOver(SpectrumHandOver value) { spectrumHandOver = std::move(value); }

    /// The home panel is up: the background track starts (muted while music is off).
    void Start();
    /// Makes the named track the player's and starts it after kStartDelay; muted while
    /// music is off.
    void SwitchMusic(std::string_view name);
    /// Game sound on (resumes a paused player, full volume) or off (volume 0).
    void SetVolume(bool on);
    /// Pauses (true) or resumes (false), only while music is on.
    void SetMute(bool paused);
    /// Stops the music while a level is played.
    void Suspend();
    /// Plays the music from the start again after a level, only while music is on.
    void Continue();
    /// The settings switch; state tells whether music was on before the press.
    void OnMusicButtonPressed(bool state);

    [[nodiscard]] bool MusicEnabled() const;
    [[nodiscard]] AudioSource& Source() { return audioSource; }
    [[nodiscard]] const AudioSource& Source() const { return audioSource; }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    /// Gives the player the current track if a stop left it without one.
    void EnsureClip();
    void PlayNow();
    void HandOverToSpectrum();
    Routine PlayAfter(double seconds);

    KeyValueStore& store;
    AudioSource audioSource;
    std::unordered_map<std::string, AudioClip, NameHash, std::equal_to<>> clips;
    std::string currentMusic; // the track last chosen, loaded or not
    bool startWhenLoaded = false; // SwitchMusic found no clip yet
    SpectrumHandOver spectrumHandOver;
    RoutineHandle delayedStart;
    ClipLoads loads; // decodes on their way; late ones are dropped once we are gone
    RoutineOwner routines; // last: the delayed start goes before the player it plays
};
