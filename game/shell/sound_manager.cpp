/*
 * Keeps a table of clips by name and plays them on pooled players. Playing by name looks up the
 * clip and hands it to the clip overload, which checks the sound switch before it takes a player.
 * Decoded files join the same table, so an effect can be played by name only once its clip has
 * arrived.
 */
#include "game/shell/sound_manager.h"

#include "engine/audio/mp3_decoder.h"
#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"

SoundManager::SoundManager(Services services, std::vector<AudioClip> sounds, std::size_t initialSize)
    : store(services.store)
    , soundPool([&mixer = services.mixer, &routines = services.routines] { return std::make_unique<SoundFx>(mixer, routines); },
          initialSize)
{
    AddSounds(sounds);
}

SoundManager::~SoundManager() = default;

std::vector<std::filesystem::path> SoundManager::EffectFiles(const std::filesystem::path& assetsDir)
{
    std::vector<std::filesystem::path> files;
    for (std::string_view name : kEffectNames)
        files.push_back(assetsDir / "Sounds" / (std::string(name) + ".mp3"));
    return files;
}

void SoundManager::LoadSoundsAsync(Mp3Decoder& decoder, const std::vector<std::filesystem::path>& files)
{
    // The span covers just the lambda's own clip; AddSounds copies it into the table before the
    // parameter goes.
    loads.Start(decoder, files, "sound effect", [this](AudioClip clip) { AddSounds(std::span(&clip, 1)); });
}

void SoundManager::PlaySound(std::string_view name, bool loop)
{
    const AudioClip* clip = FindSound(name);
    if (!clip) {
        Log::Error("sound effect \"{}\" is not loaded; nothing played", name);
        return;
    }
    PlaySound(*clip, loop);
}

void SoundManager::PlaySound(const AudioClip& clip, bool loop)
{
    // Checked before GetObject, so a muted or empty effect does not occupy a player or make the
    // pool grow.
    if (!SoundEnabled() || clip.Empty())
        return;
    soundPool.GetObject().Play(clip, loop);
}

void SoundManager::StopSound(std::string_view name)
{
    // The name is resolved through the table, so stop an effect before removing its clip:
    // afterwards this returns without touching its players.
    const AudioClip* clip = FindSound(name);
    if (!clip)
        return;
    soundPool.ForEachActive([&](SoundFx& player) {
        if (player.Source().Clip() == *clip)
            player.DisableSoundFx();
    });
}

void SoundManager::AddSounds(std::span<const AudioClip> clips)
{
    // A clip whose name is already in the table replaces the earlier one.
    for (const AudioClip& clip : clips)
        nameToSound.insert_or_assign(clip.Name(), clip);
}

void SoundManager::RemoveSounds(std::span<const AudioClip> clips)
{
    for (const AudioClip& clip : clips) {
        if (auto found = nameToSound.find(clip.Name()); found != nameToSound.end())
            nameToSound.erase(found);
    }
}

// The pointer refers into the table: adding other names leaves it valid, removing this one does
// not.
const AudioClip* SoundManager::FindSound(std::string_view name) const
{
    const auto found = nameToSound.find(name);
    return found == nameToSound.end() ? nullptr : &found->second;
}

bool SoundManager::SoundEnabled() const { return store.GetInt(kSoundEnabledKey, {0, 1}) == 1; }

void SoundManager::SetSoundEnabled(bool on) { store.SetInt(kSoundEnabledKey, on ? 1 : 0); }

// A damaged stored value counts as off, so a toggle always lands on 0 or 1.
void SoundManager::ToggleSound() { SetSoundEnabled(!SoundEnabled()); }
