/*
 * Drives one looping player from a map of clips that may still be decoding when a track is chosen.
 * Start and SwitchMusic play through a cancellable delayed routine, while Continue and the
 * settings switch play at once through PlayNow. If the wanted clip is missing, currentMusic and
 * startWhenLoaded remember the request and AddClip completes it.
 */
#include "game/shell/background_music.h"

#include "engine/audio/mp3_decoder.h"
#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/sound_manager.h"

BackgroundMusic::BackgroundMusic(Services services, std::vector<AudioClip> clipBacks)
    : store(services.store)
    , audioSource(services.mixer)
    , routines(services.routines)
{
    // Only missing keys are written, so a switch the player turned off keeps its 0.
    for (std::string_view key : {kSoundEnabledKey, kMusicEnabledKey}) {
        if (!store.HasKey(key))
            store.SetInt(key, 1);
    }
    audioSource.SetLoop(true);
    for (AudioClip& clip : clipBacks)
        clips.insert_or_assign(clip.Name(), std::move(clip));
}

BackgroundMusic::~BackgroundMusic() = default;

void BackgroundMusic::LoadClipsAsync(Mp3Decoder& decoder, const std::vector<std::filesystem::path>& files)
{
    loads.Start(
        decoder, files, "background music", [this](AudioClip clip) { AddClip(std::move(clip)); }, ClipKeeping::Streamed);
}

void BackgroundMusic::AddClip(AudioClip clip)
{
    // Copied first, because the clip is moved into the map before its name is compared.
    const std::string name = clip.Name();
    clips.insert_or_assign(name, std::move(clip));
    if (startWhenLoaded && name == currentMusic)
        SwitchMusic(name);
}

bool BackgroundMusic::HasClip(std::string_view name) const { return clips.find(name) != clips.end(); }

void BackgroundMusic::Start()
{
    audioSource.SetMute(!MusicEnabled());
    SwitchMusic(kBackgroundTrack);
    HandOverToSpectrum();
}

void BackgroundMusic::SwitchMusic(std::string_view name)
{
    audioSource.SetMute(!MusicEnabled());
    currentMusic = std::string(name);
    const auto found = clips.find(name);
    // With no clip yet, the player and any pending start are left as they are. AddClip calls back
    // here when the clip arrives, so kStartDelay then counts from the arrival.
    startWhenLoaded = found == clips.end();
    if (startWhenLoaded)
        return;
    delayedStart.Stop();
    audioSource.SetClip(found->second);
    delayedStart = routines.Start(PlayAfter(kStartDelay));
}

void BackgroundMusic::SetVolume(bool on)
{
    if (on) {
        // Resumes only a paused player: a stopped one stays stopped, so touches during a
        // level do not bring the home music back.
        if (!audioSource.IsPlaying())
            audioSource.UnPause();
        audioSource.SetVolume(1);
    } else {
        audioSource.SetVolume(0);
    }
}

void BackgroundMusic::SetMute(bool paused)
{
    if (!MusicEnabled())
        return;
    if (paused)
        audioSource.Pause();
    else
        audioSource.UnPause();
}

void BackgroundMusic::Suspend()
{
    // Both kinds of pending start are dropped too: a level opened 0.2 s after Start would
    // otherwise get music at 0.5 s, or once the clip was decoded.
    delayedStart.Stop();
    startWhenLoaded = false;
    audioSource.Stop();
}

void BackgroundMusic::Continue()
{
    if (!MusicEnabled())
        return;
    PlayNow();
}

void BackgroundMusic::OnMusicButtonPressed(bool state)
{
    if (state) {
        store.SetInt(kMusicEnabledKey, 0);
        delayedStart.Stop();
        audioSource.Stop();
        return;
    }
    store.SetInt(kMusicEnabledKey, 1);
    PlayNow();
}

bool BackgroundMusic::MusicEnabled() const { return store.GetInt(kMusicEnabledKey, {0, 1}) == 1; }

void BackgroundMusic::EnsureClip()
{
    if (!audioSource.Clip().Empty())
        return;
    if (const auto found = clips.find(currentMusic); found != clips.end())
        audioSource.SetClip(found->second);
}

void BackgroundMusic::PlayNow()
{
    delayedStart.Stop();
    // Both callers make sure the switch is on first, so a mute left by SwitchMusic while it was
    // off can be lifted.
    audioSource.SetMute(false);
    EnsureClip();
    if (audioSource.Clip().Empty()) {
        // Still decoding: it starts when it arrives.
        startWhenLoaded = !currentMusic.empty();
        return;
    }
    audioSource.Play();
    HandOverToSpectrum();
}

void BackgroundMusic::HandOverToSpectrum()
{
    if (spectrumHandOver)
        spectrumHandOver(audioSource);
}

Routine BackgroundMusic::PlayAfter(double seconds)
{
    co_await Wait(seconds);
    audioSource.Play();
}
