/*
 * Runs the game's start order, the login and the level counters. The constructor seeds the store
 * and reads the saved level from it. SendLogin starts a routine that keeps sending requests until
 * the reply handler sets isInit, the flag both sides share; the handler then runs the after-login
 * steps and hides the login window. Requests go out only once ConnectGameServer has supplied a
 * client and a factory; until then the routine waits and looks again.
 */
#include "game/shell/main.h"
#include "game/shell/song_type.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/retry_backoff.h"
#include "engine/platform/platform_bridge.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/lives_system.h"
#include "game/shell/ui_manager.h"
#include "game/tracking/event_tracker.h"

#include <algorithm>

namespace {
constexpr double kLoginResendSeconds = 6;
constexpr double kNetworkRecheckSeconds = 1;
} // namespace

Main::Main(Services services)
    : livesSystem(services.livesSystem)
    , coinsSystem(services.coinsSystem)
    , store(services.store)
    , constants(services.constants)
    , bridge(services.bridge)
    , windows(services.windows)
    , clock(services.routines.Clock())
    , routines(services.routines)
{
    // Must precede the read below: on a first launch it stores level 0, giving levelId 0 and
    // reallevelId 1.
    SeedKeys();
    levelId = StoredLevel("num_Level_Id", 0, GameplayConstants::kLastLevel);
    reallevelId = levelId + 1;
    if (!store.HasKey(constants.TipsKey))
        store.SetInt(constants.TipsKey, constants.PropsInit);
    if (store.HasKey("currentSongType")) {
        if (const auto stored = CheckedSongType(store.GetInt("currentSongType"), "the stored \"currentSongType\""))
            currentSongType = *stored;
    }
    constants.AVAudioSession(true);
}

Main::~Main()
{
}

int Main::StoredLevel(const char* key, int low, int high) const { return store.GetInt(key, {low, high}); }

void Main::SeedKeys()
{
    // Only absent keys are written, so a saved value, even 0, survives every later launch.
    const auto seed = [this](const char* key, int value) {
        if (!store.HasKey(key))
            store.SetInt(key, value);
    };
    seed("num_lives", constants.MaxLives);
    seed("num_coins", constants.initialCoins);
    seed("sound_enabled", 1);
    seed("music_enabled", 1);
    seed("num_Level_Id", 0);
}

void Main::ConnectGameServer(GameServerClient& client, LoginRequestFactory factory)
{
    server = &client;
    makeLoginRequest = std::move(factory);
    // Read through the reply's record, so a field the server sends as null counts as absent
    // there too, as it did when the reply was checked.
    loginReplyHandler = AddRecordHandler<GCData_Song_Get_User>(
        client, [this](const GCData_Song_Get_User& reply) { GCData_Song_Get_UserHandler(reply); });
}

void Main::Start()
{
    windows.Init();
    for (const auto& step : {startSteps.adPreProcess, startSteps.configInit, startSteps.adBubbleInit}) {
        if (step)
            step();
    }
    livesSystem.Init();
}

void Main::SendLoginHandler()
{
    if (!isInit)
        routines.Start(LoginRoutine());
}

// isInit is read again after each wait, so a reply that lands during a pause ends the routine when
// that pause is over, with no further request.
Routine Main::LoginRoutine()
{
    // A request that goes unanswered is sent again after 6 s; one that fails on the way (the
    // server cannot be reached) after 1 s, then after waits that double up to 30 s.
    RetryBackoff unreachable;
    while (!isInit) {
        if (!constants.NetWorkCheck()) {
            Wait recheck(kNetworkRecheckSeconds);
            co_await recheck;
            continue;
        }
        if (!server || !makeLoginRequest) {
            Log::Warning("login: no game-server client is connected");
            Wait resend(kLoginResendSeconds);
            co_await resend;
            continue;
        }
        // Taken before sending, so only failures since this request count: 2 before and 3 after
        // means it failed.
        const int failuresBefore = server->ConsecutiveFailures();
        server->SendMessage(makeLoginRequest());
        const double resendAt = clock.Time() + kLoginResendSeconds;
        const auto failed = [this, failuresBefore] { return server->ConsecutiveFailures() > failuresBefore; };
        Until settled([this, &failed, resendAt] { return isInit || failed() || clock.Time() >= resendAt; });
        co_await settled;
        if (isInit)
            break;
        // Neither answered nor failed means the 6 s ran out, so the request is repeated without
        // another pause and the next failure starts again from the shortest wait.
        if (!failed()) {
            unreachable.Reset();
            continue;
        }
        // The player's "retry" cuts the pause short and starts the waits over.
        const double pauseEnd = clock.Time() + unreachable.Next();
        // Drops a retry asked for while the request was still under way; only one made during the
        // pause shortens it.
        retryRequested = false;
        Until pause([this, pauseEnd] { return retryRequested || clock.Time() >= pauseEnd; });
        co_await pause;
        if (retryRequested)
            unreachable.Reset();
        retryRequested = false;
    }
}

void Main::RetryLoginNow()
{
    if (!isInit)
        retryRequested = true;
}

// Without a network, only a Release configuration shows the error window; otherwise the call does
// nothing.
void Main::SendLogin(std::string_view defaultGameServerUrl)
{
    if (constants.NetWorkCheck()) {
        if (server)
            server->SetUrl(defaultGameServerUrl);
        SendLoginHandler();
        windows.ShowWindow(WindowType::LoadWindow);
    } else if (constants.Release) {
        tipsWindowData.type = TipsType::NetError;
        windows.ShowWindow(WindowType::TipsWindow, &tipsWindowData);
    }
}

bool Main::LevelLives() const { return livesSystem.GetCanLevelLives(levelId); }

void Main::NextLevel()
{
    if (tracker)
        tracker->trackEvent("Level", {{"levelId", std::to_string(reallevelId)}});
    // Passing level kLastLevel still counts: levelId becomes kLastLevel and reallevelId one more,
    // which stops the count from then on. The stored level therefore stays within the range the
    // constructor reads.
    if (reallevelId > GameplayConstants::kLastLevel) {
        // Past the last level the count stops; built-in levels go on being played at it.
        Log::Warning("levels: the count stops at level {}", reallevelId);
        CommentPrompt();
        return;
    }
    ++levelId;
    ++reallevelId;
    constants.nextLevel = true;
    store.SetInt("num_Level_Id", levelId);
    updateLevel.Notify();
    CommentPrompt();
}

void Main::CommentPrompt()
{
    const int due = constants.CommentPrompt;
    // A threshold of 0 or less turns the prompt off. With 5, levelId 4 does nothing and 5 prompts;
    // afterwards the key's presence, whatever its value, blocks it.
    if (due <= 0 || levelId < due || store.HasKey("First_CommentPrompt"))
        return;
    store.SetInt("First_CommentPrompt", 1);
    bridge.ShowCommentPrompt();
}

void Main::SetMaxLevel(int level)
{
    const int stored = StoredLevel("next_level", 0, GameplayConstants::kLastLevel);
    // Keeps the larger of the two: stored 8 gives 7 against level 5, but 9 against level 9.
    netMaxLevel = stored - 1 >= level ? stored - 1 : level;
}

void Main::Upgrade()
{
    // Iterating over a copy lets an action subscribe another one without upsetting the loop; the
    // newcomer first runs on the next Upgrade.
    const auto snapshot = upgrades;
    for (const auto& action : snapshot)
        (*action)(levelId);
}

void Main::SubscribeCheckUpgrade(const std::shared_ptr<std::function<bool(int)>>& check)
{
    if (check && std::find(checkUpgrades.begin(), checkUpgrades.end(), check) == checkUpgrades.end())
        checkUpgrades.push_back(check);
}

void Main::SubscribeUpgrade(const std::shared_ptr<std::function<void(int)>>& action)
{
    if (action && std::find(upgrades.begin(), upgrades.end(), action) == upgrades.end())
        upgrades.push_back(action);
}

void Main::GCData_Song_Get_UserHandler(const GCData_Song_Get_User& reply)
{
    // Resent requests can bring several replies; dropping the later ones keeps the after-login
    // steps from running twice.
    if (isInit)
        return;
    isInit = true;
    constants.PlayId = static_cast<std::int64_t>(reply.userID);
    // A type that fails the check leaves the earlier value in place, and that value is what
    // changeSongType receives.
    if (const auto type = CheckedSongType(reply.currentSongType, "the login reply"))
        currentSongType = *type;
    constants.changeSongType = currentSongType;
    for (const AfterLogin& step : afterLogin)
        step();
    windows.HideWindow(WindowType::LoadWindow);
}

void Main::OnPointerDown() { constants.AVAudioSession(true); }

// Both audio calls receive true when focus is lost; the song follows focus only if the caller's
// flag asks for it, the background music regardless.
void Main::OnApplicationFocus(bool hasFocus, bool onApplicationFocusMute)
{
    if (onApplicationFocusMute)
        constants.GlobalSongState(!hasFocus);
    constants.GlobalBackgroundMusicState(!hasFocus);
}
