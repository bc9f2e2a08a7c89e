#include "game/root/keyboard_actions.h"

#include "engine/platform/mediation_sdk.h"
#include "engine/scene/button.h"
#include "game/root/game.h"
#include "game/shell/picture_scene.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/setting_popup.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"
#include "game/shell/window_type.h"
#include "game/song/song_manager.h"

#include <functional>
#include <vector>

namespace {

/// The child of layer that holds node, or null when node is not under layer.
const Node* LayerChildOf(const Node* node, const Node& layer)
{
    for (; node; node = node->Parent()) {
        if (node->Parent() == &layer)
            return node;
    }
    return nullptr;
}

/// The pop-ups the window layer may show, with what closes each.
struct PopUp {
    const Node* root;
    std::function<void()> close;
};

std::vector<PopUp> OpenPopUps(Game& game)
{
    std::vector<PopUp> open;
    UIManager& windows = game.Windows();
    for (std::size_t index = 0; index < kWindowTypeNames.size(); ++index) {
        const auto type = static_cast<WindowType>(index);
        if (!windows.IsShown(type))
            continue;
        if (WindowBase* window = windows.FindWindow(type); window && window->TreeAlive())
            open.push_back({&window->Root(), [window] { window->Close(); }});
    }
    if (SettingPopup* popup = game.Settings(); popup && popup->Visible() && popup->Root())
        open.push_back({popup->Root(), [popup] { popup->SetVisible(false); }});
    return open;
}

/// Closes the pop-up in front; false when none is open.
bool CloseTopmostWindow(Game& game)
{
    const Node& layer = game.WindowLayer();
    const PopUp* topmost = nullptr;
    int topmostIndex = -1;
    const std::vector<PopUp> open = OpenPopUps(game);
    for (const PopUp& popUp : open) {
        const Node* child = LayerChildOf(popUp.root, layer);
        const int index = child ? child->SiblingIndex() : -1;
        if (index > topmostIndex) {
            topmostIndex = index;
            topmost = &popUp;
        }
    }
    if (!topmost)
        return false;
    topmost->close();
    return true;
}

/// Presses the level panel's back button, as the player would; false when the panel is not
/// open or its button takes no press now.
bool LeaveLevelPanel(Game& game)
{
    ScenesManager& scenes = game.Scenes();
    if (!scenes.LevelPanelOpen() || !scenes.GetPictureScene())
        return false;
    Node* panel = scenes.GetPictureScene()->Root();
    Node* back = panel ? panel->Find(PictureScene::kBackButton) : nullptr;
    Button* button = back ? back->GetWidget<Button>() : nullptr;
    if (!button || !back->ActiveInHierarchy())
        return false;
    button->Click();
    return true;
}

/// A full-screen ad keeps the key for itself, as on a phone: it closes a splash, or a video
/// once its close button shows; false when no such ad is up.
bool BackOnAd(Game& game)
{
    MediationSdk& network = game.Mediation();
    const auto& showing = network.Showing();
    if (!showing)
        return false;
    if (showing->closable || showing->kind == MediationSdk::Kind::Splash)
        network.CloseFullScreen();
    return true;
}

} // namespace

bool GoBack(Game& game)
{
    return BackOnAd(game) || CloseTopmostWindow(game) || LeaveLevelPanel(game);
}

void TogglePause(Game& game)
{
    if (game.Mediation().Showing())
        return;
    if (game.Scenes().LevelPanelOpen())
        game.Songs().PauseToggle();
}
