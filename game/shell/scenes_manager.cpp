/*
 * Swaps the launch scene and the main scene under the panel layer, and the home and level panels
 * inside the main scene. A later switch runs in one routine and the main scene's build in another;
 * the build's SceneLoad carries progress out and the permission to activate in. ActivateMainScene
 * is where a finished build takes over from the launch scene. OpenFillGameScene and LevelPanelOpen
 * read activeScene to refuse a scene that is built but still waiting, and listeners follow the
 * changes through NotifyScreenShown.
 */
#include "game/shell/scenes_manager.h"

#include "engine/core/log.h"
#include "engine/scene/template_loader.h"
#include "game/shell/background_music.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/home_scene.h"
#include "game/shell/load_manager.h"
#include "game/shell/main.h"
#include "game/shell/main_scene.h"
#include "game/shell/picture_scene.h"
#include "game/shell/setting_popup.h"
#include "game/shell/template_nodes.h"
#include "game/shell/tips_manager.h"
#include "game/shell/song_level.h"
#include "game/tracking/event_tracker.h"

namespace {
// A background load reports at most this much until the scene may activate.
constexpr float kLoadReadyProgress = 0.9F;
// Steps of building the main scene, one a frame: the tree, the home panel, the level panel,
// the anchors.
constexpr int kMainSceneSteps = 4;
} // namespace

ScenesManager::ScenesManager(Services services)
    : services(services)
    , routines(services.routines)
{
    if (services.loading)
        loadingShown = services.loading->OnShown([this] { NotifyScreenShown(kLoadingScreen); });
}

ScenesManager::~ScenesManager()
{
    // Both routines work on the scene members, so they stop before the scenes are released.
    routines.StopAll();
    homeScene.reset();
    pictureScene.reset();
    mainScene.reset();
}

// An unknown name is refused before anything is closed, so the scene on screen stays.
void ScenesManager::LoadScene(std::string_view name)
{
    if (name != kHomeScene && name != kMainScene) {
        Log::Error("scenes: there is no scene '{}'", name);
        return;
    }
    // The first scene opens at once: nothing on screen is being closed under a caller.
    if (activeScene.empty() && !homeScene && !mainLoad) {
        if (name == kHomeScene)
            OpenHome();
        else
            LoadSceneAsync(kMainScene).allowSceneActivation = true;
        return;
    }
    // The routine gets its own copy of the name, because the caller's view may be gone by the time
    // it resumes.
    routines.Start(SwitchScene(std::string(name)));
}

Routine ScenesManager::SwitchScene(std::string name)
{
    // Waiting a frame lets the click handler that asked for the switch return before its scene is
    // torn down.
    co_await NextFrame();
    if (name == kHomeScene) {
        CloseMainScene();
        CloseHome();
        OpenHome();
    } else {
        // Nothing is closed here: the launch scene stays up until ActivateMainScene closes it.
        LoadSceneAsync(kMainScene).allowSceneActivation = true;
    }
}

SceneLoad& ScenesManager::LoadSceneAsync(std::string_view name)
{
    // Another name is logged, yet the main scene's load is still returned, since the reference
    // must refer to something.
    if (name != kMainScene)
        Log::Error("scenes: only the main scene loads in the background, not '{}'", name);
    if (!mainLoad || mainLoad->failed) {
        mainLoad = std::make_unique<SceneLoad>();
        mainLoadRoutine = routines.Start(BuildMainScene(*mainLoad));
    }
    return *mainLoad;
}

Routine ScenesManager::BuildMainScene(SceneLoad& load)
{
    // Four steps share the 0.9, so the reports read 0.225, 0.45, 0.675 and 0.9; the flag isDone,
    // not progress, tells that the scene is up.
    const auto report = [&load](int stepsDone) {
        load.progress = kLoadReadyProgress * static_cast<float>(stepsDone) / kMainSceneSteps;
    };
    // Undoes whatever the earlier steps built, so a failure at the level panel also drops the
    // finished home panel. The message is stored before listeners are told, so MainSceneFailure()
    // already answers inside their callback. The failed load itself stays for MainLoad() until
    // LoadSceneAsync replaces it.
    const auto fail = [this, &load](const std::string& message) {
        Log::Error("scenes: the main scene cannot be built: {}", message);
        load.failed = true;
        load.error = message;
        if (Node* root = mainRoot.Get())
            root->Destroy();
        mainRoot = {};
        pictureScene.reset();
        mainScene.reset();
        mainSceneFailure = message;
        mainSceneFailed.Notify(message);
    };

    Result<std::unique_ptr<Node>> tree = services.templates.Instantiate(kMainTemplate);
    if (!tree) {
        fail(tree.GetError().message);
        co_return;
    }
    Node& root = services.panelLayer.AddChild(std::move(tree).Value());
    // Hidden while it builds, so the launch scene remains what the player sees.
    root.SetActive(false);
    mainRoot = root.Ref();
    report(1);
    co_await NextFrame();

    TemplateNodes panels(root, std::string(kMainTemplate));
    Node* homePanel = panels.Need(kHomePanel);
    Node* levelPanel = panels.Need(kLevelPanel);
    Node* homeAnchor = panels.Need(kMainSceneRedPos);
    Node* levelAnchor = panels.Need(kGameSceneRedPos);
    // The pointers from Need are dereferenced only after this check has passed.
    if (Result<void> checked = panels.Check(); !checked) {
        fail(checked.GetError().message);
        co_return;
    }
    auto home = MainScene::Create(*homePanel,
        {services.main, services.windows, services.tips, services.settingPopup, services.constants, services.loop,
            *this});
    if (!home) {
        fail(home.GetError().message);
        co_return;
    }
    mainScene = std::move(home.Value());
    report(2);
    co_await NextFrame();

    auto level = PictureScene::Create(*levelPanel, {*this, services.main, services.constants, seams.showAdBubble, seams.songLevel});
    if (!level) {
        fail(level.GetError().message);
        co_return;
    }
    pictureScene = std::move(level.Value());
    // The main scene opens on its home panel, so the level panel waits inactive until
    // OpenLevelPanel.
    levelPanel->SetActive(false);
    report(3);
    co_await NextFrame();

    mainSceneRedPos = homeAnchor->Ref();
    gameSceneRedPos = levelAnchor->Ref();
    mainSceneFailure.clear();
    report(kMainSceneSteps);

    // LoadScene sets the flag up front, so its build goes on to activation by itself; a background
    // load waits here until its caller sets it.
    co_await Until([&load] { return load.allowSceneActivation; });
    ActivateMainScene();
    load.isDone = true;
}

// activeScene is set before the home panel starts and listeners are told, so code they call
// already finds the main scene active.
void ScenesManager::ActivateMainScene()
{
    CloseHome();
    if (Node* root = mainRoot.Get())
        root->SetActive(true);
    services.topBarLayer.SetActive(true);
    activeScene = kMainScene;
    if (services.loading)
        services.loading->SetStartBtn(mainScene->Root()->Find(MainScene::kStartButton));
    // This flag belongs to the manager and survives CloseMainScene. A second visit therefore skips
    // the entry start order and resumes the music that closing suspended.
    if (!mainSceneStarted) {
        mainSceneStarted = true;
        services.main.Start();
        services.music.Start();
    } else {
        services.music.Continue();
    }
    mainScene->Start();
    NotifyScreenShown(kMainScene);
}

// Any failure falls through to the main scene with activation already allowed, so a broken launch
// template does not end on an empty screen.
void ScenesManager::OpenHome()
{
    const auto goOnWithoutIt = [this](const std::string& message) {
        Log::Error("scenes: the launch scene cannot be shown ({}); going on to the main scene", message);
        LoadSceneAsync(kMainScene).allowSceneActivation = true;
    };
    Result<std::unique_ptr<Node>> tree = services.templates.Instantiate(kHomeTemplate);
    if (!tree) {
        goOnWithoutIt(tree.GetError().message);
        return;
    }
    Node& root = services.panelLayer.AddChild(std::move(tree).Value());
    auto home = HomeScene::Create(
        root, {*this, services.routines, services.routines.Clock(), services.settings, services.bridge, services.tips});
    if (!home) {
        // homeRoot is not set yet, so CloseHome could not find this tree; it has to be destroyed
        // here.
        root.Destroy();
        goOnWithoutIt(home.GetError().message);
        return;
    }
    homeRoot = root.Ref();
    homeScene = std::move(home.Value());
    activeScene = kHomeScene;
    services.topBarLayer.SetActive(false);
    homeScene->Start();
    NotifyScreenShown(kHomeScene);
}

// Also runs when no launch scene is open, as on a direct start into the main scene; then it
// changes nothing.
void ScenesManager::CloseHome()
{
    homeScene.reset();
    if (Node* root = homeRoot.Get())
        root->Destroy();
    homeRoot = {};
}

void ScenesManager::CloseMainScene()
{
    // The build routine holds a reference to *mainLoad, so it must stop before the load is reset
    // below.
    mainLoadRoutine.Stop();
    const bool wasActive = activeScene == kMainScene;
    // A main scene still building behind the launch scene has not taken over the music, so closing
    // it leaves music and popup alone.
    if (wasActive) {
        services.music.Suspend();
        if (services.settingPopup)
            services.settingPopup->SetVisible(false);
    }
    // The start button is a node of the tree destroyed below, so the loading screen must let go of
    // it first.
    if (services.loading)
        services.loading->SetStartBtn(nullptr);
    pictureScene.reset();
    mainScene.reset();
    if (Node* root = mainRoot.Get())
        root->Destroy();
    mainRoot = {};
    mainSceneRedPos = {};
    gameSceneRedPos = {};
    mainLoad.reset();
    services.topBarLayer.SetActive(false);
    activeScene.clear();
}

// ActiveSelf is the panel's own flag and says nothing about its parents, hence the separate test
// of activeScene.
bool ScenesManager::LevelPanelOpen() const
{
    const Node* panel = pictureScene ? pictureScene->Root() : nullptr;
    return activeScene == kMainScene && panel && panel->ActiveSelf();
}

void ScenesManager::OpenFillGameScene(const std::function<void()>& error)
{
    if (!mainScene || !pictureScene || activeScene != kMainScene) {
        Log::Warning("scenes: the level panel cannot open outside the main scene");
        return;
    }
    // Asked for before the readiness test, so the preload also happens when the level turns out
    // not to be ready.
    if (seams.preloadADIngoreReady)
        seams.preloadADIngoreReady();
    // Not ready takes all three: Release set, a song level wired in, and no data for reallevelId.
    // With Release off, HasLevelData is not even asked.
    const bool ready = !services.constants.Release || !seams.songLevel
        || seams.songLevel->HasLevelData(services.main.reallevelId);
    if (ready) {
        OpenLevelPanel();
        return;
    }
    if (error)
        error();
    if (seams.tracker)
        seams.tracker->trackEvent("LevelDataLoadError", {});
    services.tips.ShowTips(kLevelNotReadyToast);
}

// Expects OpenFillGameScene's checks to have passed, as it uses both panels without testing them.
// The level panel is activated before Init, and listeners hear of it last, once it is set up.
void ScenesManager::OpenLevelPanel()
{
    MoveRedPacketButton(gameSceneRedPos);
    if (seams.stopMarquee)
        seams.stopMarquee();
    // Reports the newly chosen category only if it differs from the current one; neither value is
    // changed here.
    if (services.constants.changeSongType != services.main.currentSongType && seams.songChangeType)
        seams.songChangeType(services.constants.changeSongType);
    services.music.Suspend();
    mainScene->SetState(false);
    if (Node* panel = pictureScene->Root())
        panel->SetActive(true);
    pictureScene->Init();
    NotifyScreenShown(kLevelPanelScreen);
}

// Reverses OpenLevelPanel: button, marquee, music, then panels. activeScene stays "MainScene"
// throughout, so the screen name passed to listeners is what marks the change.
void ScenesManager::CloseFillGameScene()
{
    if (!mainScene || !pictureScene)
        return;
    if (seams.preloadADIngoreReady)
        seams.preloadADIngoreReady();
    MoveRedPacketButton(mainSceneRedPos);
    // The red-packet starter clears the config's switch as soon as it has seen it, so whether
    // red packets are on is the seam's to know.
    if (seams.startMarquee)
        seams.startMarquee();
    services.music.Continue();
    if (Node* panel = pictureScene->Root())
        panel->SetActive(false);
    mainScene->SetState(true);
    mainScene->Show();
    NotifyScreenShown(kMainScene);
}

// With the anchor gone or no seam wired, the button stays where it was.
void ScenesManager::MoveRedPacketButton(const NodeRef& anchor)
{
    if (const Node* node = anchor.Get(); node && seams.setRedPos)
        seams.setRedPos(node->WorldCenter());
}
