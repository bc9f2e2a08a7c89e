/*
 * Runs the home panel: it checks the node tree, wires the buttons and turns taps into calls on the
 * managers passed in as services. Create makes a panel only from a complete tree; Start then binds
 * the handlers, listens for level changes in Main and adds a frame step for the wheel entry. The
 * widget pointers are raw, so UpdateShow, Show, SetState and the wheel step test root before they
 * touch them.
 */
#include "game/shell/main_scene.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/text.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/setting_popup.h"
#include "game/shell/template_nodes.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"

Result<std::unique_ptr<MainScene>> MainScene::Create(Node& panel, Services services)
{
    TemplateNodes nodes(panel, std::string(ScenesManager::kMainTemplate), panel.Name());
    Text* level = nodes.NeedWidget<Text>(kLevel, "text");
    Button* start = nodes.NeedWidget<Button>(kStartButton, "button");
    Node* wheel = nodes.Need(kWheelButton);
    for (std::string_view path : {kOtherButton, kSettingButton, kRankButton, kFameButton, kPetButton, kUpgradeButton})
        nodes.NeedWidget<Button>(path, "button");
    // The lookups above may have come back empty, so the pointers are dereferenced only past this
    // check.
    if (Result<void> checked = nodes.Check(); !checked)
        return checked.GetError();
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<MainScene>(new MainScene(panel, services, *level, *start, *wheel));
}

MainScene::MainScene(Node& panel, Services services, Text& level, Button& start, Node& wheel)
    : services(services)
    , root(panel.Ref())
    , Level(&level)
    , startFillGame(&start)
    , wheelButton(&wheel)
    , CanvasGroup(&panel)
{
}

MainScene::~MainScene() = default;

void MainScene::Start()
{
    levelChanged = services.main.Subscribe([this] { UpdateShow(); });
    Bind(kStartButton, [this] { OnStartClicked(); });
    Bind(kSettingButton, [this] { OnSettingClicked(); });
    Bind(kRankButton, [this] { OnRankClicked(); });
    Bind(kFameButton, [this] { services.windows.ShowWindow(WindowType::FameWindow); });
    Bind(kPetButton, [this] { services.windows.ShowWindow(WindowType::PetWindow); });
    Bind(kUpgradeButton, [this] { OnUpgradeClicked(); });
    Bind(kOtherButton, [this] { OtherButtonHandler(); });
    // Confirming goes straight to Upgrade, without the HasUpgrade test the upgrade button makes.
    congratulationsWindowData.confirm = [this] { services.main.Upgrade(); };
    // The first display does not wait for a counter to change.
    UpdateShow();
    FollowWheelSwitch();
    wheelStep = services.loop.AddStep(FrameOrder::kGame, [this] { FollowWheelSwitch(); });
}

void MainScene::Bind(std::string_view path, std::function<void()> action)
{
    Node* node = root.Get();
    Button* button = node ? node->Find<Button>(path) : nullptr;
    // The handlers capture this, so their subscriptions are kept in the panel.
    if (button)
        clicks.push_back(button->OnClick(std::move(action)));
}

void MainScene::UpdateShow()
{
    if (root.Expired())
        return;
    Show();
    // A new Main has reallevelId 1, so the label then reads "Level.1".
    Level->SetText(fmt::format("Level.{}", services.main.reallevelId));
}

void MainScene::Show()
{
    if (!root.Expired())
        startFillGame->SetInteractable(true);
}

bool MainScene::StartUsable() const
{
    return !root.Expired() && startFillGame->Interactable();
}

void MainScene::SetState(bool visible)
{
    if (root.Expired())
        return;
    // The node itself stays active; only its alpha and its hold on taps change.
    CanvasGroup->SetAlpha(visible ? 1.0F : 0.0F);
    CanvasGroup->SetBlocksRaycasts(visible);
}

void MainScene::FollowWheelSwitch()
{
    // Runs every frame, so the node is touched only when its state and the switch differ.
    if (!root.Expired() && wheelButton->ActiveSelf() != services.constants.isOpenWheel)
        wheelButton->SetActive(services.constants.isOpenWheel);
}

void MainScene::OnStartClicked()
{
    // Without lives the start button stays usable, so the player can tap it again after the
    // window.
    if (!services.main.LevelLives()) {
        services.windows.ShowWindow(WindowType::BuyLivesWindow);
        return;
    }
    // Blocks a second tap while the level panel opens. Show makes the button usable again, either
    // through this callback or through UpdateShow when a level changes.
    startFillGame->SetInteractable(false);
    services.scenes.OpenFillGameScene([this] { Show(); });
}

void MainScene::OnSettingClicked()
{
    SettingPopup* popup = services.settingPopup;
    if (!popup)
        return;
    popup->ToggleVisible();
    // The toggle may just as well have closed the popup, and only an opening is reported.
    if (popup->Visible())
        services.scenes.NotifyScreenShown(ScenesManager::kSettingPopupScreen);
}

void MainScene::OnRankClicked()
{
    // As long as PlayId is -1 the tap ends in a toast and the rank window stays closed.
    if (services.constants.PlayId == -1) {
        services.tips.ShowTips(kRankBeforeLoginToast);
        return;
    }
    services.windows.ShowWindow(WindowType::RankWindow);
}

void MainScene::OnUpgradeClicked()
{
    if (!services.main.HasUpgrade()) {
        services.tips.ShowTips(TipsManager::kComingSoon);
        return;
    }
    services.main.Upgrade();
}

void MainScene::OtherButtonHandler()
{
    services.scenes.LoadScene(ScenesManager::kHomeScene);
}
