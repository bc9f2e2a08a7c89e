/*
 * Drives the level panel: the first Init does the one-time wiring, and every Init ends in
 * StartFillingGame, which loads the current level of Main. The song level is read through a
 * reference at each use, so the panel follows whatever the scene flow holds at that moment.
 */
#include "game/shell/picture_scene.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/template_nodes.h"
#include "game/shell/song_level.h"

Result<std::unique_ptr<PictureScene>> PictureScene::Create(Node& panel, Services services)
{
    TemplateNodes nodes(panel, std::string(ScenesManager::kMainTemplate), panel.Name());
    nodes.NeedWidget<Button>(kBackButton, "button");
    Node* levelRoot = nodes.Need(kLevelRoot);
    if (Result<void> checked = nodes.Check(); !checked)
        return checked.GetError();
    return std::unique_ptr<PictureScene>(new PictureScene(panel, services, *levelRoot));
}

PictureScene::PictureScene(Node& panel, Services services, Node& levelRootNode)
    : services(services)
    , root(panel.Ref())
    , levelRoot(levelRootNode.Ref())
{
}

PictureScene::~PictureScene() = default;

void PictureScene::Init()
{
    if (!isInit) {
        isInit = true;
        if (services.songLevel)
            services.songLevel->Init();
        else
            Log::Warning("level panel: this game has no song level; the panel stays empty");
        if (Node* node = root.Get()) {
            // Captures the scenes manager rather than this, so the handler needs nothing from the
            // panel.
            if (auto* back = node->Find<Button>(kBackButton))
                backClick = back->OnClick([scenes = &services.scenes] { scenes->CloseFillGameScene(); });
        }
    }
    StartFillingGame(false);
}

void PictureScene::StartFillingGame(bool isNew)
{
    if (services.constants.nextLevel) {
        // Cleared before the callback, so one passed level brings one offer; opening the panel
        // again without passing another skips it.
        services.constants.nextLevel = false;
        if (services.showAdBubble)
            services.showAdBubble();
    }
    if (services.songLevel)
        services.songLevel->LoadLevel(services.main.reallevelId, isNew);
}
