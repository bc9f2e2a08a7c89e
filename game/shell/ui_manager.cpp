/*
 * Builds pop-up windows on demand, keeps them in a map by type and animates them in and out.
 * Showing creates the window if the map has none, activates it, runs its OnShow and then starts
 * the pop-in, or calls OnLaidOut at once for types without animation. Hiding runs OnHide first and
 * switches the root off when the pop-out ends. The map owns the window objects but the layer owns
 * their node trees, so a tree can die before its window. Each pop-in or pop-out first kills the
 * tweens left from the last one.
 */
#include "game/shell/ui_manager.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/template_loader.h"
#include "engine/tween/tween_manager.h"
#include "game/shell/tips_window.h"
#include "game/shell/window_base.h"

#include <iterator>
#include <utility>

namespace {

template <typename Window> std::unique_ptr<WindowBase> Make()
{
    return std::make_unique<Window>();
}

struct WindowClass {
    WindowType type;
    std::unique_ptr<WindowBase> (*make)();
};

// The windows with a class of their own, one line each; every other type runs WindowBase.
constexpr WindowClass kWindowClasses[] = {
    { WindowType::TipsWindow, &Make<TipsWindow> },
};

} // namespace

UIManager::UIManager(TemplateLoader& templates, Node& windowLayer, TweenManager& tweens)
    : templates(templates)
    , windowLayer(windowLayer)
    , windowLayerRef(windowLayer.Ref())
    , tweens(tweens)
{
}

UIManager::~UIManager()
{
    RemoveWindows();
}

void UIManager::Init()
{
    RemoveWindows();
}

std::string UIManager::TemplateName(WindowType type)
{
    return "Prefabs/UI/Window/" + std::string(WindowTypeName(type));
}

void UIManager::SetWindowClass(WindowType type, WindowFactory factory)
{
    classOverrides[type] = std::move(factory);
}

WindowBase* UIManager::FindWindow(WindowType type) const
{
    const auto found = windows.find(type);
    return found == windows.end() ? nullptr : found->second.get();
}

bool UIManager::IsShown(WindowType type) const
{
    const WindowBase* window = FindWindow(type);
    return window && window->TreeAlive() && window->Root().ActiveSelf();
}

void UIManager::ShowWindow(WindowType type, const UIEventData* data)
{
    WindowBase* window = FindWindow(type);
    if (window && !window->TreeAlive()) {
        // The dead window stays in the map, so later calls for this type end here too until Init
        // clears the map.
        Log::Error("{}: the window's nodes are gone; it cannot be shown", TemplateName(type));
        return;
    }
    if (!window)
        window = CreateWindow(type);
    if (!window)
        return;
    Node& root = window->Root();
    root.SetActive(true);
    root.SetAsLastSibling();
    if (data)
        window->OnShow(*data);
    else
        window->OnShow();
    if (ShowsWithoutAnimation(type)) {
        window->OnLaidOut();
    } else {
        PopIn(*window);
    }
    windowShown.Notify(type);
}

void UIManager::HideWindow(WindowType type)
{
    WindowBase* window = FindWindow(type);
    if (!window) {
        Log::Warning("没有Type{}", WindowTypeName(type));
        return;
    }
    if (!window->TreeAlive())
        return;
    window->OnHide();
    if (ShowsWithoutAnimation(type)) {
        StopAnimation(*window);
        window->Root().SetActive(false);
        return;
    }
    PopOut(*window);
}

WindowBase* UIManager::CreateWindow(WindowType type)
{
    // Catches values cast from outside the enum: 15 is past the last name and -1 turns into a huge
    // index, so both give an empty name.
    if (WindowTypeName(type).empty()) {
        Log::Error("ShowWindow: {} is not a window type", static_cast<int>(type));
        return nullptr;
    }
    if (windowLayerRef.Expired()) {
        Log::Error("{}: the window layer is gone; the window cannot be shown", TemplateName(type));
        return nullptr;
    }
    const std::string name = TemplateName(type);
    auto tree = templates.Instantiate(name);
    if (!tree) {
        Log::Error("{}: window not shown, its template did not load", name);
        return nullptr;
    }
    std::unique_ptr<WindowBase> made = MakeWindowObject(type);
    WindowBase& window = *made;
    // Stored before the hooks run, so FindWindow already finds it from OnInit. The failures above
    // return before this, so the next ShowWindow tries again.
    windows[type] = std::move(made);
    Node& root = windowLayer.AddChild(std::move(tree).Value());
    window.Attach(*this, type, root, name);
    window.OnInit();
    // Must follow Attach and OnInit: it takes the buttons nobody listens to, and earlier that
    // would include the close button.
    BindFeaturelessButtons(root);
    // The starting point of the first pop-in. Only a new window needs it, as a completed pop-out
    // leaves both values at 0.
    if (!ShowsWithoutAnimation(type)) {
        if (window.WindowContent)
            window.WindowContent->SetScale(0);
        root.SetAlpha(0);
    }
    return &window;
}

void UIManager::BindFeaturelessButtons(Node& node)
{
    // Windows created while no action is set stay unbound, since this runs only at creation.
    if (!featureless)
        return;
    if (auto* button = node.GetWidget<Button>(); button && button->Clicked().Count() == 0) {
        button->Clicked().ConnectPermanent([this, guard = std::weak_ptr<int>(alive)] {
            // Reads the action at click time, so replacing or clearing it also affects windows
            // already made.
            if (!guard.expired() && featureless)
                featureless();
        });
    }
    for (const auto& child : node.Children())
        BindFeaturelessButtons(*child);
}

std::unique_ptr<WindowBase> UIManager::MakeWindowObject(WindowType type) const
{
    if (const auto found = classOverrides.find(type); found != classOverrides.end() && found->second) {
        if (auto window = found->second())
            return window;
        Log::Error("{}: its window class made nothing; the plain window runs it", TemplateName(type));
    }
    for (const WindowClass& entry : kWindowClasses) {
        if (entry.type == type)
            return entry.make();
    }
    return std::make_unique<WindowBase>();
}

void UIManager::PopIn(WindowBase& window)
{
    StopAnimation(window);
    // A pop-out or a new showing kills these tweens, so the hook runs only for a window that
    // really came to rest; the windows live as long as this manager, their trees maybe not.
    auto laidOut = [this, guard = std::weak_ptr<int>(alive), &window, type = window.Type()] {
        // The order matters: the guard proves this manager still exists, FindWindow compares only
        // the pointer, and not until both pass is the window itself used, as Init may have freed
        // it.
        if (!guard.expired() && FindWindow(type) == &window && window.TreeAlive())
            window.OnLaidOut();
    };
    Tween& fade = tweens.Fade(window.Root(), 1, kFadeInSeconds);
    // The scaling takes 0.5 s and the fade 0.2 s, so the longer one reports the end; without
    // content the fade is all there is.
    if (window.WindowContent)
        tweens.Scale(*window.WindowContent, 1, kScaleInSeconds).SetEase(Ease::OutBack).OnComplete(std::move(laidOut));
    else
        fade.OnComplete(std::move(laidOut));
}

void UIManager::PopOut(WindowBase& window)
{
    StopAnimation(window);
    // The window goes when its content has shrunk away; a window without content when it
    // has faded out.
    auto deactivate = [root = window.Root().Ref()] {
        if (Node* node = root.Get())
            node->SetActive(false);
    };
    Tween& fade = tweens.Fade(window.Root(), 0, kFadeOutSeconds);
    if (window.WindowContent)
        tweens.Scale(*window.WindowContent, 0, kScaleOutSeconds).OnComplete(deactivate);
    else
        fade.OnComplete(deactivate);
}

// A window shown again while it pops out must not be switched off by the pop-out's end.
void UIManager::StopAnimation(const WindowBase& window)
{
    tweens.Kill(window.Root());
    if (window.WindowContent)
        tweens.Kill(*window.WindowContent);
}

void UIManager::RemoveWindows()
{
    for (auto& [type, window] : windows) {
        if (!window->TreeAlive())
            continue;
        StopAnimation(*window);
        // The layer owns the tree, so clearing the map alone would leave the nodes in the scene.
        window->Root().Destroy();
    }
    windows.clear();
}
