#include "game/shell/gameplay_constants.h"

#include <cassert>

namespace {

GameplayConstants* installed = nullptr;

} // namespace

GameplayConstants::Scope::Scope()
    : previous(installed)
{
    installed = &constants;
}

GameplayConstants::Scope::~Scope() { installed = previous; }

GameplayConstants& GameplayConstants::Get()
{
    assert(installed && "GameplayConstants::Get() outside a GameplayConstants::Scope");
    return *installed;
}

bool GameplayConstants::Installed() { return installed != nullptr; }

std::string_view GameplayConstants::GetSongTypeName(SongType type)
{
    switch (type) {
    case SongType::OLD_SONG:
        return "经典老歌";
    case SongType::MAINLAND_SONG:
        return "KTV热曲";
    case SongType::HONG_KONG_SONG:
        return "热门歌曲";
    case SongType::NETWORK_HOT:
        return "网络歌曲";
    }
    return "";
}

bool GameplayConstants::NetWorkCheck() const { return hooks && hooks->InternetReachable(); }

void GameplayConstants::AVAudioSession(bool state)
{
    if (!hooks)
        return;
    if (!state && hooks->NoMuteAD())
        return;
    GlobalSoundState(state);
    hooks->PlatformAVAudioSession(state);
}

void GameplayConstants::GlobalSoundState(bool state)
{
    if (!hooks)
        return;
    hooks->SetBackgroundMusicVolume(state);
    hooks->SetSongVolume(state);
}

void GameplayConstants::GlobalBackgroundMusicState(bool state)
{
    if (hooks)
        hooks->SetBackgroundMusicMute(state);
}

void GameplayConstants::GlobalSongState(bool state)
{
    if (hooks)
        hooks->SetSongPause(state);
}
