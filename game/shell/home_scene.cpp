/*
 * Runs the launch screen. The main scene starts loading one frame after Start, whether or not play
 * is pressed; a press with the box ticked only shows the bar and, once that is full, lets the
 * loaded scene activate. OnPlayClicked hands over to the Transition routine, which ends in
 * activation or in LoadFailed. The transitioning flag blocks a second press meanwhile, and
 * LoadFailed clears it so the player can try again.
 */
#include "game/shell/home_scene.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/platform/platform_bridge.h"
#include "engine/scene/button.h"
#include "engine/scene/slider.h"
#include "engine/scene/toggle.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/template_nodes.h"
#include "game/shell/tips_manager.h"

namespace {
// A background load reports at most this much until the scene may activate.
constexpr float kLoadReadyProgress = 0.9F;
} // namespace

Result<std::unique_ptr<HomeScene>> HomeScene::Create(Node& root, Services services)
{
    // Every lookup is made before the single Check, so one error can cover several missing nodes.
    // None of the pointers may be dereferenced until it has passed.
    TemplateNodes nodes(root, std::string(ScenesManager::kHomeTemplate));
    Toggle* privacy = nodes.NeedWidget<Toggle>(kPrivacyPolicy, "toggle");
    Button* play = nodes.NeedWidget<Button>(kPlay, "button");
    Node* progress = nodes.Need(kProgress);
    Slider* slider = nodes.NeedWidget<Slider>(kSlider, "slider");
    // Only required here, not kept: the constructor finds the link again by the same path and
    // relies on it being there.
    nodes.NeedWidget<Button>(kPrivacyLink, "button");
    if (Result<void> checked = nodes.Check(); !checked)
        return checked.GetError();
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<HomeScene>(new HomeScene(root, services, *privacy, play->Owner(), *progress, *slider));
}

HomeScene::HomeScene(Node& rootNode, Services services, Toggle& privacy, Node& play, Node& progress, Slider& slider)
    : services(services)
    , root(rootNode.Ref())
    , PrivacyPolicy(&privacy)
    , Play(&play)
    , Progress(&progress)
    , slider(&slider)
    , routines(services.routines)
{
    Progress->SetActive(false);
    this->slider->SetValue(0, Notify::Silently);
    playClick = Play->GetWidget<Button>()->OnClick([this] { OnPlayClicked(); });
    linkClick = rootNode.Find<Button>(kPrivacyLink)->OnClick([this] { OnPrivacyLinkClicked(); });
}

HomeScene::~HomeScene() = default;

void HomeScene::Start()
{
    routines.Start(StartLoading());
}

Routine HomeScene::StartLoading()
{
    co_await NextFrame();
    services.scenes.LoadSceneAsync(ScenesManager::kMainScene);
}

bool HomeScene::PrivacyAccepted() const
{
    return !root.Expired() && PrivacyPolicy->IsOn();
}

float HomeScene::BarValue() const
{
    return root.Expired() ? 0.0F : slider->Value();
}

void HomeScene::OnPlayClicked()
{
    // The flag stays set after a successful transition, so play works once unless the load fails.
    if (root.Expired() || transitioning)
        return;
    if (!PrivacyPolicy->IsOn()) {
        services.tips.ShowTips(kPrivacyToast);
        return;
    }
    transitioning = true;
    Play->SetActive(false);
    Progress->SetActive(true);
    // A load that failed before is tried again.
    if (const SceneLoad* load = services.scenes.MainLoad(); load && load->failed)
        services.scenes.LoadSceneAsync(ScenesManager::kMainScene);
    routines.Start(Transition());
}

Routine HomeScene::Transition()
{
    // The load belongs to the scenes manager and may be replaced: it is looked up each frame.
    ScenesManager& scenes = services.scenes;
    // Play can be pressed before StartLoading has got past its first frame, when there is no load
    // to follow yet.
    Until started([&scenes] { return scenes.MainLoad() != nullptr; });
    co_await started;
    for (SceneLoad* load = scenes.MainLoad(); !load->isDone && load->progress < kLoadReadyProgress;
         load = scenes.MainLoad()) {
        if (!load)
            co_return;
        if (load->failed) {
            LoadFailed(*load);
            co_return;
        }
        slider->SetValue(load->progress);
        co_await NextFrame();
    }
    // Even a load that finished at once fills the bar at one unit a second, so the player
    // sees it complete.
    while (slider->Value() < slider->Max()) {
        // With a maximum of 1, a bar standing at 0.4 needs another 0.6 s of frame time. A frame
        // with a delta of 0 leaves it where it is.
        slider->SetValue(slider->Value() + static_cast<float>(services.clock.DeltaTime()));
        co_await NextFrame();
    }
    // Activation is held back until the bar is full. The load is looked up again because frames
    // have passed since the last lookup.
    if (SceneLoad* load = scenes.MainLoad())
        load->allowSceneActivation = true;
}

// Undoes what OnPlayClicked set up: the flag, the bar and the hidden button. It starts no new load
// itself; the next press finds the failed one and asks for another.
void HomeScene::LoadFailed(const SceneLoad& load)
{
    services.tips.ShowTips(fmt::format("{}{}", kLoadFailedToast, load.error));
    transitioning = false;
    slider->SetValue(0, Notify::Silently);
    Progress->SetActive(false);
    Play->SetActive(true);
}

void HomeScene::OnPrivacyLinkClicked()
{
    // Read at each click, so a setting that changes while the scene is up takes effect.
    const std::string url = services.settings.Get(kPrivacySetting);
    if (url.empty()) {
        Log::Warning("launch scene: the setting '{}' is empty; no privacy page to open", kPrivacySetting);
        return;
    }
    services.bridge.OpenWebView(url, kPrivacyTitle);
}
