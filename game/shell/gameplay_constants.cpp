/*
 * Gives the running game one shared set of tunables and carries out what depends on them: category
 * names, audio switches, the reachability test and level-end ads. A Scope installs the set, and
 * the static functions read whichever is installed at the moment. Audio and network calls go out
 * through the hooks, ad calls through the functions in ads.
 */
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

// Scopes have to end in the reverse order of their making, since each puts back the pointer it
// found.
GameplayConstants::Scope::~Scope() { installed = previous; }

GameplayConstants& GameplayConstants::Get()
{
    assert(installed && "GameplayConstants::Get() outside a GameplayConstants::Scope");
    return *installed;
}

bool GameplayConstants::Installed() { return installed != nullptr; }

// With a Scope alive the view points into its instance, so it holds only until the names change or
// the Scope ends.
std::string_view GameplayConstants::GetSongTypeName(SongType type)
{
    const auto index = static_cast<std::size_t>(type);
    if (static_cast<int>(type) < 0 || index >= kSongTypeNames.size())
        return "";
    if (!installed)
        return kSongTypeNames[index];
    return installed->songTypeNames[index];
}

bool GameplayConstants::SetSongTypeNames(const std::vector<std::string>& names)
{
    if (!names.empty() && names.size() != kSongTypeNames.size())
        Log::Warning("config: songTypeNames holds {} names, not one for each of the {} categories; the built-in names stay",
            names.size(), kSongTypeNames.size());
    const bool usable = names.size() == kSongTypeNames.size();
    std::array<std::string, 4> chosen;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        chosen[i] = usable && !names[i].empty() ? names[i] : std::string(kSongTypeNames[i]);
    if (chosen == songTypeNames)
        return false;
    songTypeNames = std::move(chosen);
    return true;
}

bool GameplayConstants::NetWorkCheck() const { return hooks && hooks->InternetReachable(); }

void GameplayConstants::AVAudioSession(bool state)
{
    if (!hooks)
        return;
    // Only the release is held back; a true state goes through even with the switch on.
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
    // Copies of goOn share one pending action, which is emptied before it runs, so a second
    // report, even from inside the action, finds nothing to do.
    const auto goOn = [pending] {
        if (!*pending)
            return;
        const std::function<void()> action = std::move(*pending);
        *pending = nullptr;
        action();
    };
    currCPTime += 1;
    // With an interval of 3, two level ends go on at once and the third asks for an ad.
    if (currCPTime < cpLevelInterval) {
        goOn();
        return;
    }
    const auto show = [&](const GameplayAds::Show& kind) { return kind && kind(kLevelEndPlacement, goOn); };
    bool requested = false;
    if (PlayerMoney() >= Money::FenOfYuan(thresholdInterval)) {
        const float draw = ads.RandomValue ? ads.RandomValue() : 0.0F;
        // At the default 0.8, about one draw in five is above it and picks the reward video.
        requested = draw > probabilityInterval ? show(ads.ShowRewardVideo) : show(ads.ShowInterstitialVideo);
    } else {
        requested = show(ads.ShowInterstitialVideo);
    }
    // A refused request keeps the count, so the wait for the next try does not start over from 0.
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
        // The caller still gets the error after it is logged.
        throw;
    }
}
