#include "game/shell/gameplay_constants.h"

#include "engine/core/log.h"
#include "game/util/money.h"

#include <cassert>
#include <exception>
#include <memory>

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

void GameplayConstants::CPADCount(std::function<void()> call)
{
    // However the ad ends (closed with or without a reward, failing to play, reported twice),
    // the game goes on once.
    auto pending = std::make_shared<std::function<void()>>(std::move(call));
    const auto goOn = [pending] {
        if (!*pending)
            return;
        const std::function<void()> action = std::move(*pending);
        *pending = nullptr;
        action();
    };
    currCPTime += 1;
    if (currCPTime < cpLevelInterval) {
        goOn();
        return;
    }
    const auto show = [&](const GameplayAds::Show& kind) { return kind && kind(kLevelEndPlacement, goOn); };
    bool requested = false;
    if (PlayerMoney() >= Money::FenOfYuan(thresholdInterval)) {
        const float draw = ads.RandomValue ? ads.RandomValue() : 0.0F;
        requested = draw > probabilityInterval ? show(ads.ShowRewardVideo) : show(ads.ShowInterstitialVideo);
    } else {
        requested = show(ads.ShowInterstitialVideo);
    }
    if (requested)
        currCPTime = 0;
    else
        goOn();
    Log::Info("IntervalSHow");
    UpdateCpLevelInterval();
}

void GameplayConstants::UpdateCpLevelInterval()
{
    const GameplayAds::Intervals intervals = ads.LevelIntervals ? ads.LevelIntervals() : GameplayAds::Intervals {};
    cpLevelInterval = PlayerMoney() < Money::FenOfYuan(thresholdInterval) ? intervals.belowThreshold : intervals.fromThreshold;
}

void GameplayConstants::preloadADIngoreReady()
{
    if (!OpenPreloadADIngoreReady || !ads.PreloadADIngoreReady)
        return;
    try {
        ads.PreloadADIngoreReady();
    } catch (const std::exception& error) {
        Log::Error("==preloadADIngoreReady===Error {}", error.what());
        throw;
    }
}
