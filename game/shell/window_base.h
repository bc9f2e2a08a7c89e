#pragma once

#include "engine/scene/node.h"
#include "game/shell/window_type.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class UIManager;

/// Base of every pop-up window: the node tree built from its template, the opacity group that
/// fades in and out, the content panel that scales during the pop-in, and the hooks the window
/// manager calls. A window class of its own overrides the hooks; a type without one uses this
/// base as it is, whose only behaviour is that a node named "CloseBtn" or "ConfirmBtn" anywhere
/// in the template closes the window.
///
/// The tree belongs to the window manager's layer node; a window refers to it and is only
/// ever made by UIManager, which attaches it before the first hook runs.
class WindowBase {
public:
    WindowBase() = default;
    virtual ~WindowBase();
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    /// Once, right after the window was created.
    virtual void OnInit() { }
    /// Shown without a record.
    virtual void OnShow() { }
    /// Shown with a record; each window knows which record type it takes.
    virtual void OnShow(const UIEventData& data) { (void)data; }
    /// The window has reached its laid-out size: its pop-in has ended (at once for a window
    /// that appears without one). What is placed over a part of it reads the part's rectangle
    /// here, as the player sees it; during the pop-in the content is still scaled down.
    /// Not called for a showing that was hidden before its pop-in ended.
    virtual void OnLaidOut() { }
    /// About to hide.
    virtual void OnHide() { }
    /// What the close button does: hide this window.
    virtual void Close();

    [[nodiscard]] WindowType Type() const { return type; }
    [[nodiscard]] Node& Root() const { return *root; }
    /// False once the tree is gone (the layer it was placed under was destroyed).
    [[nodiscard]] bool TreeAlive() const { return !rootRef.Expired(); }
    [[nodiscard]] UIManager& Manager() const { return *manager; }
    /// "Prefabs/UI/Window/<type name>", for messages.
    [[nodiscard]] const std::string& TemplateName() const { return templateName; }

    /// The first node of that name anywhere in the window; logs an error when there is none.
    [[nodiscard]] Node* FindNamed(std::string_view name) const;
    /// Makes the button on a node call the action on every click for as long as this window
    /// lives; logs an error and returns false when the node has no button.
    bool BindButton(Node* node, std::function<void()> action);

    /// The opacity group faded by the pop-in and pop-out: the window's root.
    Node* canvasGroup = nullptr;
    /// The node scaled by the pop-in and pop-out; null when the template has none.
    Node* WindowContent = nullptr;

private:
    friend class UIManager;
    /// Binds the window to its tree and finds the nodes every window has.
    void Attach(UIManager& owner, WindowType windowType, Node& windowRoot, std::string name);

    UIManager* manager = nullptr;
    Node* root = nullptr;
    NodeRef rootRef;
    WindowType type = WindowType::WheelWindow;
    std::string templateName;
    // Button listeners outlive the window when the tree does; they check this first.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

/// Makes the button on the node call the action on every click while the guard lives; false
/// (and nothing bound) when the node has no button. Bars and windows bind their buttons with it:
/// the connection lives as long as the button, the guard stops it once its owner is gone.
bool ConnectClick(Node& node, std::weak_ptr<void> guard, std::function<void()> action);

/// Faded while unavailable, as usual otherwise. A greyed button still takes taps, so that it can
/// say why it does nothing.
void SetGreyed(Node& button, bool greyed);
