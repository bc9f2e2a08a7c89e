#pragma once

#include "engine/core/frame_loop.h"
#include "engine/core/subscription.h"
#include "engine/scene/node.h"
#include "game/side/wheel_window.h"

#include <functional>
#include <memory>
#include <string_view>

class CoinsSystem;
class GameServerClient;
class KeyValueStore;
class Main;
class OnlineRewardBtn;
class RoutineScheduler;
class SongHomeManager;
class TemplateLoader;
class TipsManager;
class TweenManager;
class UIManager;
class WallClock;
struct GameplayConstants;

/// The side features of the home panel and the result window: the lucky wheel and its
/// buttons, the rank list, the song-category carousel and window, the online-reward button.
/// Registers the windows' classes when made; the home panel's parts are wired each time a main
/// scene is built (AttachHomePanel).
class SideFeatures {
public:
    struct Services {
        GameServerClient& server;
        GameplayConstants& constants;
        Main& main;
        CoinsSystem& coins;
        KeyValueStore& store;
        const WallClock& clock;
        TemplateLoader& templates;
        FrameLoop& loop;
        RoutineScheduler& routines;
        TweenManager& tweens;
        UIManager& windows;
        TipsManager* tips;
    };
    /// Calls into other parts of the game; an empty one is skipped.
    struct Seams {
        /// A rewarded video by placement; false when none can be shown.
        std::function<bool(std::string_view placement, std::function<void()> onReward)> showRewardedVideo;
        /// The whole balance in fen, as a spin's reply gives it.
        std::function<void(std::int64_t fen)> setPlayerMoney;
        std::function<void()> hideNative;
        std::function<void()> showLastNative;
        std::function<void()> hideBanner;
        std::function<void()> showBanner;
        /// The level pool's change of category.
        std::function<void(int)> songChangeType;
    };

    // Nodes of the home panel, by path from its root.
    static constexpr std::string_view kWheelButton = "WheelButton";
    static constexpr std::string_view kOnlineRewardButton = "OnlineRewardBtn";
    static constexpr std::string_view kSongHomes = "SongHomes";
    static constexpr std::string_view kSelectButton = "SelectBtn";

    SideFeatures(Services services, Seams seams);
    ~SideFeatures();
    SideFeatures(const SideFeatures&) = delete;
    SideFeatures& operator=(const SideFeatures&) = delete;

    [[nodiscard]] Seams& GetSeams() { return seams; }

    /// Wires the carousel, the wheel button, the online-reward button and the category button
    /// of a home panel; a panel wired before is left as it is.
    void AttachHomePanel(Node& panel);
    /// What a wheel button does: opens the wheel, telling it whether the opener shows a
    /// native ad.
    void OpenWheelPopup(bool nativeState);

    /// The spins left today as another part of the game learns them (the cash login): kept
    /// like those of a spin's reply.
    void SetSpinsLeft(int spins);

    /// The login reply and a change of category made here (built-in levels) realign the
    /// carousel; the local change is also kept for the next start.
    void AfterLogin();
    void CategoryChangedLocally();
    /// The application gained or lost the input focus: the carousel stands still without it.
    void OnApplicationFocus(bool hasFocus);

    /// Null until a home panel with a carousel was attached.
    [[nodiscard]] SongHomeManager* Homes() const { return homes.get(); }

private:
    void FollowWheelCount();

    Services services;
    Seams seams;
    NodeRef panel;
    NodeRef wheelDot;
    std::unique_ptr<SongHomeManager> homes;
    std::unique_ptr<OnlineRewardBtn> onlineReward;
    WheelWindowData wheelWindowData;
    bool focused = true;
    StepHandle wheelDotStep;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
