#pragma once

#include "engine/core/listener_list.h"
#include "engine/scene/node.h"
#include "game/shell/window_type.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class TemplateLoader;
class TweenManager;
class WindowBase;

/// Shows and hides the game's pop-up windows by type. A window is built from its template
/// "Prefabs/UI/Window/<type name>" the first time it is shown, placed under the window layer
/// and kept for the rest of the run. Windows pop in (fade in, content scales up with an
/// overshoot) and pop out, except the few that appear and go at once.
///
/// Which class runs a window is a table in ui_manager.cpp, one line per window class; a type
/// without an entry runs the plain WindowBase.
class UIManager {
public:
    using WindowFactory = std::function<std::unique_ptr<WindowBase>()>;

    /// templates builds the windows; windowLayer is the node they are placed under (the layer
    /// of pop-ups, below the toast overlay); tweens animates them. All three outlive this.
    UIManager(TemplateLoader& templates, Node& windowLayer, TweenManager& tweens);
    ~UIManager();
    UIManager(const UIManager&) = delete;
    UIManager& operator=(const UIManager&) = delete;

    /// Starts with no windows; windows made before are removed.
    void Init();
    /// Creates the window on first use, brings it in front of the other windows, hands it the
    /// record (which it may copy, not keep) and pops it in.
    void ShowWindow(WindowType type, const UIEventData* data = nullptr);
    /// Pops the window out; a type that was never shown is logged and left alone.
    void HideWindow(WindowType type);

    /// The window of the type if it was created.
    [[nodiscard]] WindowBase* FindWindow(WindowType type) const;
    /// Created and active (a window popping out counts until its scaling ends).
    [[nodiscard]] bool IsShown(WindowType type) const;

    /// Runs windows of the type with this class instead of the table's; for windows that need
    /// services handed to them, and for tests.
    void SetWindowClass(WindowType type, WindowFactory factory);

    /// Called after a window was shown (made if need be, brought to the front, its OnShow
    /// run), with its type; the pop-in starts at that moment.
    [[nodiscard]] Subscription OnWindowShown(std::function<void(WindowType)> listener)
    {
        return windowShown.Add(std::move(listener));
    }

    /// What a window's button does when, once the window is made, nothing listens to it: a
    /// feature this build does not have. Empty (the default): such a button does nothing.
    void SetFeaturelessButtonAction(std::function<void()> action) { featureless = std::move(action); }

    /// "Prefabs/UI/Window/<type name>".
    [[nodiscard]] static std::string TemplateName(WindowType type);

    /// Pop-in and pop-out timings, in seconds of game time.
    static constexpr double kFadeInSeconds = 0.2;
    static constexpr double kScaleInSeconds = 0.5;
    static constexpr double kFadeOutSeconds = 0.2;
    static constexpr double kScaleOutSeconds = 0.2;

private:
    [[nodiscard]] WindowBase* CreateWindow(WindowType type);
    [[nodiscard]] std::unique_ptr<WindowBase> MakeWindowObject(WindowType type) const;
    void BindFeaturelessButtons(Node& node);
    void PopIn(WindowBase& window);
    void PopOut(WindowBase& window);
    void StopAnimation(const WindowBase& window);
    void RemoveWindows();

    TemplateLoader& templates;
    Node& windowLayer;
    NodeRef windowLayerRef; // so a manager outliving its layer never touches it
    TweenManager& tweens;
    std::map<WindowType, std::unique_ptr<WindowBase>> windows;
    std::map<WindowType, WindowFactory> classOverrides;
    ListenerList<std::function<void(WindowType)>> windowShown;
    std::function<void()> featureless;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // guards the featureless buttons and pop-in ends
};
