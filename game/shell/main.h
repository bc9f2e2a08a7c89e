#pragma once

#include "engine/core/routine.h"
#include "game/net/game_server_client.h"
#include "game/net/game_server_records.h" // GCData_Song_Get_User, the login reply
#include "game/shell/window_type.h"
#include "engine/core/listener_list.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <vector>

class CoinsSystem;
class GameClock;
class EventTracker;
class KeyValueStore;
class LivesSystem;
class PlatformBridge;
class UIManager;
struct GameplayConstants;

/// The entry component of the game: seeds the stored keys on the first launch, starts the
/// managers in their fixed order, logs in to the game server until it answers, keeps the
/// level counters, offers the rating prompt once and relays focus changes to the audio.
class Main {
public:
    struct Services {
        KeyValueStore& store;
        GameplayConstants& constants;
        RoutineScheduler& routines;
        PlatformBridge& bridge;
        LivesSystem& livesSystem;
        CoinsSystem& coinsSystem;
        UIManager& windows;
    };
    /// Steps of the start order that belong to other managers; an empty one is skipped.
    struct StartSteps {
        std::function<void()> adPreProcess;
        std::function<void()> configInit;
        std::function<void()> adBubbleInit;
    };
    using LoginRequestFactory = std::function<std::unique_ptr<CGData>()>;
    /// Started in order once the login has been answered (song cache clean-up, prefetch pool,
    /// category refresh).
    using AfterLogin = std::function<void()>;

    explicit Main(Services services);
    ~Main();
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    void SetStartSteps(StartSteps steps) { startSteps = std::move(steps); }
    /// Connects the game-server client: the login reply handler is registered at once.
    void ConnectGameServer(GameServerClient& client, LoginRequestFactory makeLoginRequest);
    void SetTracker(EventTracker* value) { tracker = value; }
    void AddAfterLogin(AfterLogin step) { afterLogin.push_back(std::move(step)); }

    /// The start order: windows, ad pre-step, config, ad bubbles, lives.
    void Start();

    [[nodiscard]] Subscription Subscribe(std::function<void()> listener) { return updateLevel.Add(std::move(listener)); }
    void SendLoginHandler();
    /// The login, while unanswered, goes out again at once instead of after its pause.
    void RetryLoginNow();
    void SendLogin(std::string_view defaultGameServerUrl);
    [[nodiscard]] bool LevelLives() const;
    void NextLevel();
    void CommentPrompt();
    void SetMaxLevel(int level);
    void Upgrade();
    /// Whether any upgrade action is listed; without one the upgrade button has nothing to do.
    [[nodiscard]] bool HasUpgrade() const { return !upgrades.empty(); }
    void SubscribeCheckUpgrade(const std::shared_ptr<std::function<bool(int)>>& check);
    void SubscribeUpgrade(const std::shared_ptr<std::function<void(int)>>& action);
    void GCData_Song_Get_UserHandler(const GCData_Song_Get_User& reply);

    /// The primary pointer went down this frame.
    void OnPointerDown();
    void OnApplicationFocus(bool hasFocus, bool onApplicationFocusMute);

    LivesSystem& livesSystem;
    CoinsSystem& coinsSystem;
    int levelId = 0; // levels passed
    int reallevelId = 1; // the level being played: levelId + 1
    int netMaxLevel = 0;
    int wheelCount = 0;
    int currentSongType = 0;
    int OnlineRewardCount = 0;
    bool isInit = false;
    bool retryRequested = false; // read by the login routine between attempts
    TipsWindowData tipsWindowData;

private:
    void SeedKeys();
    /// A level count read from the store, brought into low..high (a warning when it was not).
    [[nodiscard]] int StoredLevel(const char* key, int low, int high) const;
    Routine LoginRoutine();

    KeyValueStore& store;
    GameplayConstants& constants;
    PlatformBridge& bridge;
    UIManager& windows;
    const GameClock& clock;
    StartSteps startSteps;
    GameServerClient* server = nullptr;
    LoginRequestFactory makeLoginRequest;
    EventTracker* tracker = nullptr;
    std::vector<AfterLogin> afterLogin;
    // Delegates are compared by identity, as the same delegate must not be added twice.
    std::vector<std::shared_ptr<std::function<bool(int)>>> checkUpgrades;
    std::vector<std::shared_ptr<std::function<void(int)>>> upgrades;
    ListenerList<std::function<void()>> updateLevel;
    Subscription loginReplyHandler;
    RoutineOwner routines; // last: stopped before the members the login routine uses go
};
