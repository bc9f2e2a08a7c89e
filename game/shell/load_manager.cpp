/*
 * Builds a loading screen from a template and moves it through phases that callers begin with a
 * Show call and end with a Hide call. Showing writes the phase text and activates the root; hiding
 * sets the phase's flag in the shared GameplayConstants and may close the root. Closing a visible
 * screen latches closed, so later phases still change the text and curType without bringing it
 * back. After construction, widget pointers are followed only once the root reference is found
 * unexpired.
 */
#include "game/shell/load_manager.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/slider.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/template_nodes.h"

Result<std::unique_ptr<LoadManager>> LoadManager::Create(
    TemplateLoader& templates, Node& layer, GameplayConstants& constants)
{
    auto tree = templates.Instantiate(kTemplate);
    if (!tree)
        return tree.GetError();
    TemplateNodes nodes(*tree.Value(), std::string(kTemplate));
    Text* status = nodes.NeedWidget<Text>(kStatusText, "text");
    Slider* bar = nodes.NeedWidget<Slider>(kProgressBar, "slider");
    Node* serverDown = nodes.Need(kServerDownButtons);
    Button* retry = nodes.NeedWidget<Button>(kRetryButton, "button");
    Button* offline = nodes.NeedWidget<Button>(kOfflineButton, "button");
    // Checked before any looked-up pointer is dereferenced; a failure leaves layer untouched,
    // since the tree joins it only below.
    if (Result<void> checked = nodes.Check(); !checked)
        return checked.GetError();
    Node& root = layer.AddChild(std::move(tree).Value());
    // Open returns early on an active root, so the tree must start inactive for the first phase to
    // raise it and notify listeners.
    root.SetActive(false);
    return std::unique_ptr<LoadManager>(
        new LoadManager(root, Widgets {*status, *bar, *serverDown, *retry, *offline}, constants));
}

LoadManager::LoadManager(Node& rootNode, Widgets widgets, GameplayConstants& constants)
    : root(rootNode.Ref())
    , gameStartLoadText(&widgets.status)
    , gameStartLoad(&widgets.bar)
    , serverDownButtons(&widgets.serverDown)
    , constants(constants)
{
    serverDownButtons->SetActive(false);
    retryClick = widgets.retry.OnClick([this] { retry.Notify(); });
    offlineClick = widgets.offline.OnClick([this] { playOffline.Notify(); });
}

LoadManager::~LoadManager()
{
}

std::string_view LoadManager::PhaseText(LoadingType type)
{
    return type == LoadingType::SongLoad ? kSongLoadText : kResourceLoadText;
}

void LoadManager::ShowLoadType(LoadingType type)
{
    curType = type;
    if (type == LoadingType::ConfigLoad)
        ShowStartBtn(false);
    SetStatus(PhaseText(type));
    ShowServerDownButtons(false);
    Open();
}

void LoadManager::ShowServerUnreachable(int retries)
{
    SetStatus(fmt::format("{}（第{}次）", kServerUnreachableText, retries));
    ShowServerDownButtons(true);
}

void LoadManager::ShowServerError(int httpStatus, int retries)
{
    SetStatus(fmt::format("{}（{}），正在重试…（第{}次）", kServerErrorText, httpStatus, retries));
    ShowServerDownButtons(true);
}

void LoadManager::ShowServerReachable()
{
    // HideLoadType sets curType too, so the text put back belongs to the phase that last started
    // or ended.
    SetStatus(PhaseText(curType));
    ShowServerDownButtons(false);
}

void LoadManager::ShowServerDownButtons(bool visible)
{
    if (!root.Expired())
        serverDownButtons->SetActive(visible);
}

// ActiveSelf is the node's own flag and stays true under a hidden root, hence the extra Visible
// test.
bool LoadManager::ServerDownButtonsShown() const { return !root.Expired() && serverDownButtons->ActiveSelf() && Visible(); }

std::string LoadManager::StatusText() const { return root.Expired() ? std::string {} : gameStartLoadText->GetText(); }

void LoadManager::HideLoadType(LoadingType type)
{
    curType = type;
    switch (type) {
    case LoadingType::SongLoad:
        constants.isSongLoad = true;
        CloseScreen();
        break;
    case LoadingType::NetworkLoad:
        constants.isNetworkLoad = true;
        break;
    case LoadingType::ConfigLoad:
        constants.isConfigLoad = true;
        // With server levels the screen waits for the first song.
        if (!constants.Release)
            CloseScreen();
        break;
    }
}

void LoadManager::ShowLoadProgress(float value)
{
    if (!root.Expired())
        gameStartLoad->SetValue(value);
}

float LoadManager::Progress() const
{
    return root.Expired() ? 0.0F : gameStartLoad->Value();
}

void LoadManager::SetStartBtn(Node* node)
{
    StartBtn = node ? node->Ref() : NodeRef {};
    // A wish to hide made before the button existed is applied now; otherwise the node keeps its
    // own state.
    if (startBtnHidden)
        ShowStartBtn(false);
}

bool LoadManager::Visible() const
{
    const Node* node = root.Get();
    return node && node->ActiveSelf();
}

void LoadManager::Open()
{
    Node* node = root.Get();
    if (closed || !node || node->ActiveSelf())
        return;
    node->SetActive(true);
    node->SetAsLastSibling();
    shown.Notify();
}

void LoadManager::CloseScreen()
{
    // Comes before the root lookup, so the start button returns even when the root has expired.
    ShowStartBtn(true);
    if (Node* node = root.Get()) {
        // Ending a phase before the screen was ever up leaves closed false, and a later phase can
        // still open it.
        if (node->ActiveSelf())
            closed = true;
        node->SetActive(false);
    }
}

void LoadManager::SetStatus(std::string_view text)
{
    if (!root.Expired())
        gameStartLoadText->SetText(std::string(text));
}

void LoadManager::ShowStartBtn(bool visible)
{
    startBtnHidden = !visible;
    if (Node* node = StartBtn.Get())
        node->SetActive(visible);
}
