#pragma once

#include "engine/core/listener_list.h"
#include "engine/core/routine.h"
#include "engine/scene/geometry.h"
#include "engine/scene/node.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class BackgroundMusic;
class EventTracker;
class FrameLoop;
class HomeScene;
class LoadManager;
class Main;
class MainScene;
class PictureScene;
class PlatformBridge;
class SettingPopup;
class SongLevel;
class Settings;
class TemplateLoader;
class TipsManager;
class UIManager;
struct GameplayConstants;

/// A scene being built behind the one on screen. Its progress runs from 0 to 0.9 while the
/// scene builds and waits at 0.9 until activation is allowed; the load is done once the scene
/// is active.
struct SceneLoad {
    float progress = 0;
    bool isDone = false;
    bool allowSceneActivation = false;
    bool failed = false; // the scene could not be built and never activates (logged)
    std::string error; // why, when failed
};

/// Switches the game between its two scenes and, inside the main scene, between the home
/// panel and the level panel.
///
/// The scenes are node trees under the panel layer: the launch scene "Home" (privacy consent
/// and the play button) and the main scene "MainScene" (the home panel, the level panel and
/// the anchors of the red-packet button). The main scene is built in the background over a few
/// frames while the launch scene is up, and replaces it when the launch scene lets it. The top
/// bar with lives and coins belongs to the main scene and is hidden while the launch scene is
/// up. The first time the main scene becomes active the entry component's start order runs
/// and the background music starts.
class ScenesManager {
public:
    struct Services {
        TemplateLoader& templates;
        Node& panelLayer;
        Node& topBarLayer;
        RoutineScheduler& routines;
        FrameLoop& loop;
        Settings& settings;
        PlatformBridge& bridge;
        GameplayConstants& constants;
        Main& main;
        UIManager& windows;
        TipsManager& tips;
        BackgroundMusic& music;
        SettingPopup* settingPopup; // null when its template failed
        LoadManager* loading; // null when its template failed
    };
    /// Calls into parts of the game that are wired in from outside; an empty one is skipped.
    struct Seams {
        std::function<void()> preloadADIngoreReady; // the ad policy's forced preload
        std::function<void(Vec2)> setRedPos; // moves the red-packet button to a canvas point
        std::function<void()> startMarquee; // the withdrawal marquee of the home panel, if red packets are on
        std::function<void()> stopMarquee;
        std::function<void()> showAdBubble; // offered when a level starts after a passed one
        std::function<void(int)> songChangeType; // the level pool's change of song category
        EventTracker* tracker = nullptr; // analytics
        SongLevel* songLevel = nullptr; // what the level panel plays; null: the panel stays empty
    };

    static constexpr std::string_view kHomeScene = "Home";
    static constexpr std::string_view kMainScene = "MainScene";
    static constexpr std::string_view kHomeTemplate = "Scenes/Home";
    static constexpr std::string_view kMainTemplate = "Scenes/MainScene";
    // Nodes of the main scene, by path from its root.
    static constexpr std::string_view kHomePanel = "HomePanel";
    static constexpr std::string_view kLevelPanel = "PictureScene";
    static constexpr std::string_view kMainSceneRedPos = "HomePanel/RedPos";
    static constexpr std::string_view kGameSceneRedPos = "PictureScene/RedPos";
    /// Screen names for the level panel and the settings popup, beside the scene names.
    static constexpr std::string_view kLevelPanelScreen = "PictureScene";
    static constexpr std::string_view kSettingPopupScreen = "SettingPopup";
    static constexpr std::string_view kLoadingScreen = "Loading";
    /// The loading screen saying that the game server cannot be reached.
    static constexpr std::string_view kServerUnreachableScreen = "ServerUnreachable";

    static constexpr std::string_view kLevelNotReadyToast = "音乐准备中请稍后";

    explicit ScenesManager(Services services);
    ~ScenesManager();
    ScenesManager(const ScenesManager&) = delete;
    ScenesManager& operator=(const ScenesManager&) = delete;

    /// Opens a scene by name at the end of the frame, closing the one on screen: "Home" (which
    /// loads the main scene behind it) or "MainScene" (built at once and activated). Not in
    /// the middle of a frame, so a button of the scene being closed may ask for it.
    void LoadScene(std::string_view name);
    /// Starts building the main scene behind the scene on screen; it activates once the load's
    /// allowSceneActivation is set. A load already running is handed back; one that failed is
    /// dropped and the scene is built anew. The load lives until the next one replaces it or
    /// the main scene closes: ask MainLoad() for it rather than keep it.
    SceneLoad& LoadSceneAsync(std::string_view name);
    /// The load of the main scene under way, done or failed; null when none was started.
    [[nodiscard]] SceneLoad* MainLoad() const { return mainLoad.get(); }
    /// Why the main scene could not be built the last time it was; empty once it has been.
    [[nodiscard]] const std::string& MainSceneFailure() const { return mainSceneFailure; }
    [[nodiscard]] Subscription OnMainSceneFailed(std::function<void(std::string_view error)> listener)
    {
        return mainSceneFailed.Add(std::move(listener));
    }

    /// Opens the level panel when the level's data is ready (always with built-in levels);
    /// otherwise calls error (may be empty), reports the failure and shows a toast.
    void OpenFillGameScene(const std::function<void()>& error = {});
    /// Back from the level panel to the home panel.
    void CloseFillGameScene();

    /// "Home", "MainScene", or empty before the first scene opens.
    [[nodiscard]] std::string_view ActiveScene() const { return activeScene; }
    [[nodiscard]] bool LevelPanelOpen() const;
    [[nodiscard]] HomeScene* Home() const { return homeScene.get(); }
    [[nodiscard]] MainScene* GetMainScene() const { return mainScene.get(); }
    [[nodiscard]] PictureScene* GetPictureScene() const { return pictureScene.get(); }
    /// Where the red-packet button sits on each panel; null while the main scene is not built.
    [[nodiscard]] Node* MainSceneRedPos() const { return mainSceneRedPos.Get(); }
    [[nodiscard]] Node* GameSceneRedPos() const { return gameSceneRedPos.Get(); }
    [[nodiscard]] Seams& GetSeams() { return seams; }

    /// Called when a screen comes up: a scene, the level panel, the settings popup or the
    /// loading screen, by the names above.
    [[nodiscard]] Subscription OnScreenShown(std::function<void(std::string_view)> listener)
    {
        return screenShown.Add(std::move(listener));
    }
    void NotifyScreenShown(std::string_view screen) { screenShown.Notify(screen); }

private:
    Routine SwitchScene(std::string name);
    Routine BuildMainScene(SceneLoad& load);
    void OpenHome();
    void CloseHome();
    void CloseMainScene();
    void ActivateMainScene();
    void OpenLevelPanel();
    void MoveRedPacketButton(const NodeRef& anchor);

    Services services;
    Seams seams;
    std::string activeScene;
    NodeRef homeRoot;
    std::unique_ptr<HomeScene> homeScene;
    NodeRef mainRoot;
    std::unique_ptr<MainScene> mainScene;
    std::unique_ptr<PictureScene> pictureScene;
    NodeRef mainSceneRedPos;
    NodeRef gameSceneRedPos;
    std::unique_ptr<SceneLoad> mainLoad;
    RoutineHandle mainLoadRoutine;
    bool mainSceneStarted = false; // the entry component's start order ran
    ListenerList<std::function<void(std::string_view)>> screenShown;
    std::string mainSceneFailure;
    ListenerList<std::function<void(std::string_view)>> mainSceneFailed;
    Subscription loadingShown;
    RoutineOwner routines; // last: stopped before the members the routines use go
};
