#pragma once

#include "engine/core/result.h"
#include "engine/core/routine.h"
#include "engine/core/subscription.h"
#include "engine/scene/node.h"

#include <memory>
#include <string_view>

class GameClock;
class PlatformBridge;
class ScenesManager;
class Settings;
class Slider;
class TipsManager;
class Toggle;
struct SceneLoad;

/// The launch scene: the player ticks the privacy-policy box and presses play while the main
/// scene loads behind it; the progress bar then follows the load and fills up before the main
/// scene takes over. The privacy link opens the policy page.
class HomeScene {
public:
    struct Services {
        ScenesManager& scenes;
        RoutineScheduler& routines;
        const GameClock& clock;
        Settings& settings;
        PlatformBridge& bridge;
        TipsManager& tips;
    };

    // Nodes the scene is wired to, by path from its root.
    static constexpr std::string_view kPrivacyPolicy = "PrivacyPolicy";
    static constexpr std::string_view kPrivacyLink = "PrivacyLink";
    static constexpr std::string_view kPlay = "Play";
    static constexpr std::string_view kProgress = "Progress";
    static constexpr std::string_view kSlider = "Progress/slider";

    static constexpr std::string_view kPrivacyToast = "请同意隐私政策";
    static constexpr std::string_view kPrivacySetting = "privacyPolicyUrl";
    static constexpr std::string_view kPrivacyTitle = "隐私政策";
    /// Followed by the reason, when the main scene cannot be built.
    static constexpr std::string_view kLoadFailedToast = "游戏加载失败：";

    /// Wires a tree built from the launch scene's template; fails, naming the template and
    /// every missing node, when the tree lacks one.
    static Result<std::unique_ptr<HomeScene>> Create(Node& root, Services services);
    ~HomeScene();
    HomeScene(const HomeScene&) = delete;
    HomeScene& operator=(const HomeScene&) = delete;

    /// The scene starts: after its first frame the main scene starts loading behind it.
    void Start();

    void OnPlayClicked();
    void OnPrivacyLinkClicked();

    [[nodiscard]] bool PrivacyAccepted() const;
    [[nodiscard]] float BarValue() const;
    /// The play button was pressed with the box ticked; the bar runs.
    [[nodiscard]] bool Transitioning() const { return transitioning; }

private:
    HomeScene(Node& root, Services services, Toggle& privacy, Node& play, Node& progress, Slider& slider);
    Routine StartLoading();
    Routine Transition();
    /// The main scene could not be built: the player is told why and may press play again.
    void LoadFailed(const SceneLoad& load);

    Services services;
    NodeRef root;
    // Widgets and nodes of root's tree, used only while root lives (it outlives this object).
    Toggle* PrivacyPolicy;
    Node* Play;
    Node* Progress;
    Slider* slider;
    bool transitioning = false;
    Subscription playClick;
    Subscription linkClick;
    RoutineOwner routines; // last: stopped before the members the routines use go
};
