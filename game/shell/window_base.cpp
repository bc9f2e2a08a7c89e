#include "game/shell/window_base.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "game/shell/ui_manager.h"

#include <cassert>
#include <utility>

WindowBase::~WindowBase() = default;

void WindowBase::Attach(UIManager& owner, WindowType windowType, Node& windowRoot, std::string name)
{
    manager = &owner;
    type = windowType;
    root = &windowRoot;
    rootRef = windowRoot.Ref();
    templateName = std::move(name);
    canvasGroup = root;
    WindowContent = root->FindInDescendants("WindowContent");
    if (!WindowContent)
        Log::Error("{}: no node 'WindowContent', the window will only fade", templateName);
    // Closing is common to every window, so a template only has to name the button.
    if (Node* closeButton = root->FindInDescendants("CloseBtn"))
        BindButton(closeButton, [this] { Close(); });
    // A confirm button asks nothing more of a window without a class of its own.
    if (Node* confirmButton = root->FindInDescendants("ConfirmBtn"))
        BindButton(confirmButton, [this] { Close(); });
}

void WindowBase::Close()
{
    assert(manager && "window used before UIManager attached it");
    manager->HideWindow(type);
}

Node* WindowBase::FindNamed(std::string_view name) const
{
    Node* node = root->FindInDescendants(name);
    if (!node)
        Log::Error("{}: no node named '{}'", templateName, name);
    return node;
}

bool WindowBase::BindButton(Node* node, std::function<void()> action)
{
    if (!node)
        return false;
    if (ConnectClick(*node, alive, std::move(action)))
        return true;
    Log::Error("{}: node '{}' has no button", templateName, node->Path());
    return false;
}

bool ConnectClick(Node& node, std::weak_ptr<void> guard, std::function<void()> action)
{
    auto* button = node.GetWidget<Button>();
    if (!button)
        return false;
    button->Clicked().ConnectPermanent([guard = std::move(guard), action = std::move(action)] {
        if (!guard.expired())
            action();
    });
    return true;
}

void SetGreyed(Node& button, bool greyed)
{
    // Faint enough to read as off on the cream panels, strong enough to keep the label legible.
    constexpr float kGreyedAlpha = 0.5F;
    button.SetAlpha(greyed ? kGreyedAlpha : 1.0F);
}
