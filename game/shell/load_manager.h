#pragma once

#include "engine/core/listener_list.h"
#include "engine/core/result.h"
#include "engine/scene/node.h"
#include "game/shell/loading_type.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class Button;
class Slider;
class TemplateLoader;
class Text;
struct GameplayConstants;

/// The loading screen that covers the main scene at start until the config is applied and,
/// when levels come from the game server, until the first level's song is ready. Its phases
/// are driven from outside (the config manager, the song cache); it shows a status text and a
/// progress bar, keeps the home panel's start button hidden while the config loads, and once
/// it has closed it never shows again.
class LoadManager {
public:
    static constexpr std::string_view kTemplate = "Scenes/Loading";
    // Nodes the screen is wired to, by path from its root.
    static constexpr std::string_view kStatusText = "Panel/gameStartLoadText";
    static constexpr std::string_view kProgressBar = "Panel/gameStartLoad";
    /// The ways out while the game server cannot be reached, shown only then.
    static constexpr std::string_view kServerDownButtons = "ServerDown";
    static constexpr std::string_view kRetryButton = "ServerDown/retryButton";
    static constexpr std::string_view kOfflineButton = "ServerDown/offlineButton";

    static constexpr std::string_view kSongLoadText = "音乐资源准备中";
    static constexpr std::string_view kResourceLoadText = "资源准备中";
    static constexpr std::string_view kServerUnreachableText = "无法连接服务器，正在重试…";
    /// Followed by the HTTP status and the retries: the server answers, with an error.
    static constexpr std::string_view kServerErrorText = "服务器返回错误";

    /// Builds the screen from its template as the last child of layer, hidden until the first
    /// phase is shown. Fails, naming the template and what is missing, on a broken template.
    static Result<std::unique_ptr<LoadManager>> Create(
        TemplateLoader& templates, Node& layer, GameplayConstants& constants);
    ~LoadManager();
    LoadManager(const LoadManager&) = delete;
    LoadManager& operator=(const LoadManager&) = delete;

    /// A phase starts: its text shows; the config phase hides the start button. The first
    /// call brings the screen up, unless it has closed already.
    void ShowLoadType(LoadingType type);
    /// A phase ends and its flag in GameplayConstants is set. The song phase closes the screen,
    /// the network phase leaves it up, the config phase closes it only for built-in levels.
    void HideLoadType(LoadingType type);
    /// The progress bar, 0..1.
    void ShowLoadProgress(float value);
    /// The game server cannot be reached: the text says so, with the retries so far, and the
    /// retry and offline buttons show, until the next phase or ShowServerReachable.
    void ShowServerUnreachable(int retries);
    /// The game server answers with an error status: the text says which, with the retries so
    /// far, and the two buttons show, until the next phase or ShowServerReachable.
    void ShowServerError(int httpStatus, int retries);
    /// The game server answers again: the text of the phase in force is back.
    void ShowServerReachable();
    [[nodiscard]] std::string StatusText() const;

    /// The object that stays hidden while the config loads: the home panel's start button.
    /// Null detaches it. A config phase already running hides it at once.
    void SetStartBtn(Node* node);

    [[nodiscard]] LoadingType CurType() const { return curType; }
    [[nodiscard]] bool Visible() const;
    /// The screen came up and went; it does not come back.
    [[nodiscard]] bool Closed() const { return closed; }
    [[nodiscard]] float Progress() const;
    [[nodiscard]] Node* Root() const { return root.Get(); }

    /// Called each time the screen comes up.
    [[nodiscard]] Subscription OnShown(std::function<void()> listener) { return shown.Add(std::move(listener)); }
    /// The player asks for a login attempt now ("重试").
    [[nodiscard]] Subscription OnRetry(std::function<void()> listener) { return retry.Add(std::move(listener)); }
    /// The player chooses the built-in levels ("离线游戏").
    [[nodiscard]] Subscription OnPlayOffline(std::function<void()> listener)
    {
        return playOffline.Add(std::move(listener));
    }
    [[nodiscard]] bool ServerDownButtonsShown() const;

private:
    struct Widgets {
        Text& status;
        Slider& bar;
        Node& serverDown;
        Button& retry;
        Button& offline;
    };
    LoadManager(Node& root, Widgets widgets, GameplayConstants& constants);
    void ShowServerDownButtons(bool visible);
    void Open();
    void CloseScreen();
    void SetStatus(std::string_view text);
    [[nodiscard]] static std::string_view PhaseText(LoadingType type);
    void ShowStartBtn(bool visible);

    NodeRef root;
    Text* gameStartLoadText; // widgets of root's tree: used only while root lives
    Slider* gameStartLoad;
    Node* serverDownButtons;
    GameplayConstants& constants;
    NodeRef StartBtn;
    bool startBtnHidden = false; // wanted hidden, also for a button attached later
    LoadingType curType = LoadingType::ConfigLoad;
    bool closed = false;
    ListenerList<std::function<void()>> shown;
    ListenerList<std::function<void()>> retry;
    ListenerList<std::function<void()>> playOffline;
    Subscription retryClick;
    Subscription offlineClick;
};
