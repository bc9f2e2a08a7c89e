#pragma once

#include "engine/audio/audio_clip.h"
#include "engine/audio/clip_loads.h"
#include "engine/core/singleton.h"
#include "game/shell/object_pool.h"
#include "game/shell/sound_fx.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class AudioMixer;
class KeyValueStore;
class Mp3Decoder;
class RoutineScheduler;

/// Stored switch of the sound effects, 1 on and 0 off.
inline constexpr std::string_view kSoundEnabledKey = "sound_enabled";
/// The effects the game plays by name: right and wrong answer, level result, coins spent.
inline constexpr std::array<std::string_view, 4> kEffectNames {"ture", "false", "finish", "ReceiveGold"};

/// Plays the game's short sound effects by name, each on a player from a pool that grows
/// when every player is busy; the sound switch decides whether an effect starts at all.
class SoundManager : public SingletonComponent<SoundManager> {
public:
    struct Services {
        KeyValueStore& store;
        AudioMixer& mixer;
        RoutineScheduler& routines;
    };
    /// Players made up front; enough for the effects the game overlaps.
    static constexpr std::size_t kInitialPlayers = 4;

    /// sounds are keyed by clip name. The first manager made is the instance; a duplicate
    /// made while it lives is refused that role with a warning.
    explicit SoundManager(Services services, std::vector<AudioClip> sounds = {},
        std::size_t initialSize = kInitialPlayers);
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    /// The effect files under the assets folder: Sounds/<name>.mp3 for each of kEffectNames.
    [[nodiscard]] static std::vector<std::filesystem::path> EffectFiles(const std::filesystem::path& assetsDir);
    /// Decodes effect files on the decoder's worker; each clip, named after its file
    /// without the extension, joins the table when the main thread receives it. A file
    /// that fails is logged and left out.
    void LoadSoundsAsync(Mp3Decoder& decoder, const std::vector<std::filesystem::path>& files);
    /// Decodes still on their way.
    [[nodiscard]] std::size_t PendingLoads() const { return loads.Pending(); }

    /// Plays the effect of that name; a name not in the table is logged and plays nothing.
    void PlaySound(std::string_view name, bool loop = false);
    /// Plays clip on a free player while sound is on; with sound off no player is taken.
    void PlaySound(const AudioClip& clip, bool loop = false);
    /// Gives back every busy player that plays the effect of that name, which stops it.
    void StopSound(std::string_view name);

    void AddSounds(std::span<const AudioClip> clips);
    void RemoveSounds(std::span<const AudioClip> clips);
    [[nodiscard]] const AudioClip* FindSound(std::string_view name) const;

    [[nodiscard]] bool SoundEnabled() const;
    void SetSoundEnabled(bool on);
    void ToggleSound();

    [[nodiscard]] const ObjectPool<SoundFx>& SoundPool() const { return soundPool; }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };

    KeyValueStore& store;
    std::unordered_map<std::string, AudioClip, NameHash, std::equal_to<>> nameToSound;
    ObjectPool<SoundFx> soundPool;
    ClipLoads loads; // decodes on their way; late ones are dropped once we are gone
};
