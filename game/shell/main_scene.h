#pragma once

#include "engine/core/frame_loop.h"
#include "engine/core/result.h"
#include "engine/core/subscription.h"
#include "engine/scene/node.h"
#include "game/shell/window_type.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class Button;
class Main;
class ScenesManager;
class SettingPopup;
class Text;
class TipsManager;
class UIManager;
struct GameplayConstants;

/// The congratulations window's record: what the player received, as the window names it
/// ("100金币、提示x1"), and what its confirm button does.
struct CongratulationsWindowData : UIEventData {
    std::string reward;
    std::function<void()> confirm;
};

/// The home panel of the main scene: the level label, the start button that opens the level
/// panel, the settings popup, the lucky-wheel entry (shown only while the wheel is switched
/// on) and the buttons of the rank list, the fame and pet windows, the upgrade and the way
/// back to the launch scene.
class MainScene {
public:
    struct Services {
        Main& main;
        UIManager& windows;
        TipsManager& tips;
        SettingPopup* settingPopup; // may be null: the settings button then does nothing
        GameplayConstants& constants;
        FrameLoop& loop;
        ScenesManager& scenes;
    };

    // Nodes the panel is wired to, by path from its root.
    static constexpr std::string_view kLevel = "LevelBadge/Level";
    static constexpr std::string_view kStartButton = "startFillGame";
    static constexpr std::string_view kWheelButton = "WheelButton";
    static constexpr std::string_view kOtherButton = "Buttons/OtherButton";
    static constexpr std::string_view kSettingButton = "Buttons/SettingBtn";
    static constexpr std::string_view kRankButton = "Buttons/RankButton";
    static constexpr std::string_view kFameButton = "Buttons/FameButton";
    static constexpr std::string_view kPetButton = "Buttons/PetButton";
    static constexpr std::string_view kUpgradeButton = "Buttons/UpgradeButton";

    static constexpr std::string_view kRankBeforeLoginToast = "请稍后重试";

    /// Wires a home panel tree; fails, naming the template and every missing node, when the
    /// tree lacks one. Nothing is bound until Start().
    static Result<std::unique_ptr<MainScene>> Create(Node& panel, Services services);
    ~MainScene();
    MainScene(const MainScene&) = delete;
    MainScene& operator=(const MainScene&) = delete;

    /// The panel starts: follows the level counters, binds its buttons, shows the level and
    /// follows the wheel switch every frame.
    void Start();
    /// Usable start button and the current level on the label.
    void UpdateShow();
    /// Makes the start button usable again.
    void Show();
    /// Panel fully shown (true) or invisible (false); an invisible panel takes no taps.
    void SetState(bool visible);

    void OnStartClicked();
    void OnSettingClicked();
    void OnRankClicked();
    /// Upgrades when an upgrade is listed; otherwise says the feature is still to come.
    void OnUpgradeClicked();
    void OtherButtonHandler();

    [[nodiscard]] Node* Root() const { return root.Get(); }
    [[nodiscard]] Node* WheelButton() const { return wheelButton; }
    [[nodiscard]] bool StartUsable() const;

    CongratulationsWindowData congratulationsWindowData;

private:
    MainScene(Node& panel, Services services, Text& level, Button& start, Node& wheel);
    void Bind(std::string_view path, std::function<void()> action);
    void FollowWheelSwitch();

    Services services;
    NodeRef root;
    // Widgets and nodes of root's tree, used only while root lives.
    Text* Level;
    Button* startFillGame;
    Node* wheelButton;
    Node* CanvasGroup;
    std::vector<Subscription> clicks;
    Subscription levelChanged;
    StepHandle wheelStep;
};
