#pragma once

#include "engine/core/routine.h"
#include "engine/scene/node.h"
#include "game/shell/window_base.h"

#include <functional>
#include <memory>
#include <string>

class BuyCoinsBar;
class Button;
class CoinsSystem;
class Image;
class Main;
class SoundManager;
class Text;
class TweenManager;
struct GameplayConstants;
struct LevelAds;

/// The result window's record: the title of the song just guessed.
struct GameWinWindowData : UIEventData {
    std::string songName;
};

/// The window of a passed level: names the song and the level, credits the level reward and
/// advances the level as it opens (so closing the app here keeps both), drops its panel in,
/// and leads through the level-end ad policy into the next level.
class GameWinWindow final : public WindowBase {
public:
    struct Services {
        GameplayConstants& constants;
        Main& main;
        CoinsSystem& coins;
        SoundManager* sounds; // null: no sound
        TweenManager& tweens;
        RoutineScheduler& routines;
        const LevelAds& ads;
        /// Starts the next level on the level panel.
        std::function<void()> startNextLevel;
        /// The coin counter the credited coins fly to; empty or null: none.
        std::function<BuyCoinsBar*()> coinsBar = {};
        /// Opens the lucky wheel over this window, which shows a native ad; empty: no wheel.
        std::function<void(bool nativeState)> openWheel = {};
    };

    static constexpr float kDropHeight = 1500;
    static constexpr double kWaitSeconds = 0.1;
    static constexpr double kDropSeconds = 0.8;
    static constexpr double kFanSeconds = 0.1;
    /// After the panel has landed, the credited coins fly off to the counter this much later.
    static constexpr double kCoinsFlyDelay = 0.3;
    static constexpr std::string_view kNativePosition = "Native_GameEnd";

    explicit GameWinWindow(Services services);

    void OnInit() override;
    void OnShow(const UIEventData& data) override;
    /// Opened without a record no level was passed: the window shows, credits nothing and
    /// leaves the level where it is.
    void OnShow() override;
    void OnHide() override;
    /// The close button leads on like the next-level button: a passed level always goes on
    /// to the next one, so the panel is never left without a level to play.
    void Close() override { NextHandler(); }

    /// The next-level button.
    void NextHandler();
    [[nodiscard]] int GoldReward() const { return goldReward; }
    [[nodiscard]] const GameWinWindowData& Data() const { return gameWinWindowData; }

private:
    void Show(const GameWinWindowData& data, bool levelPassed);
    void Enter();
    Routine EnterAnimation();
    void NextHandlerCall();
    void HideWindow();
    void SetText(Text* text, std::string value) const;
    [[nodiscard]] BuyCoinsBar* CoinsBar() const;

    Services services;
    Button* Next = nullptr;
    Node* NextNode = nullptr;
    Text* Level = nullptr;
    Text* SongName = nullptr;
    Text* GoldRewardText = nullptr;
    Node* Content = nullptr;
    Node* overEffect = nullptr;
    Image* fan = nullptr;
    Node* native = nullptr;
    Node* WheelButton = nullptr;
    Vec2 contentRest; // where the panel sits once it has dropped in
    GameWinWindowData gameWinWindowData;
    int goldReward = 0;
    // Tweens and the ad policy call back later; they check it first.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    RoutineOwner routines; // last: the entry animation stops before the rest goes
};
