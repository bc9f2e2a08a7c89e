#include "app/windowed_run.h"

#include "app/console_notices.h"
#include "app/options.h"
#include "engine/backend/sdl/window_host.h"
#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "game/root/game.h"
#include "game/shell/picture_scene.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/setting_popup.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"
#include "game/shell/song_level.h"

#include <cstdio>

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

/// Space does what the level's pause button does, while the level panel is open.
void TogglePause(Game& game)
{
    if (SongLevel* level = SongLevel::instance; level && game.Scenes().LevelPanelOpen())
        level->PauseToggle();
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

} // namespace

bool GoBack(Game& game)
{
    return CloseTopmostWindow(game) || LeaveLevelPanel(game);
}

void BindGameKeys(WindowHost& host, Game& game)
{
    host.Input().SetBackAction([&game] { GoBack(game); });
    host.Input().SetPauseAction([&game] { TogglePause(game); });
}

void UnbindGameKeys(WindowHost& host)
{
    host.Input().SetBackAction({});
    host.Input().SetPauseAction({});
}

int RunWindowedGame(const Options& options, Paths paths, Settings settings, std::uint64_t seed)
{
    WindowHost::Options hostOptions;
    hostOptions.paths = std::move(paths);
    hostOptions.settings = std::move(settings);
    hostOptions.seed = seed;
    hostOptions.width = options.windowWidth;
    hostOptions.height = options.windowHeight;
    hostOptions.fullscreen = options.fullscreen;
    Result<std::unique_ptr<WindowHost>> host = WindowHost::Create(std::move(hostOptions));
    if (!host) {
        std::fprintf(stderr, "songquiz: %s\nsongquiz: run with --headless to play without a window\n",
            host.GetError().message.c_str());
        return 1;
    }
    {
        Game game((*host)->GetEngine());
        const ConsoleNotices notices = PrintConsoleNotices(game);
        BindGameKeys(**host, game);
        game.Start();
        (*host)->Run();
        UnbindGameKeys(**host);
    }
    Log::Info("window closed; the game ends");
    return 0;
}
