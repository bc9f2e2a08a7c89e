#pragma once

#include "engine/core/result.h"
#include "engine/core/routine.h"
#include "engine/scene/geometry.h"
#include "engine/scene/node.h"
#include "engine/scene/signal.h"
#include "engine/tween/tween.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TemplateLoader;
class TweenManager;

/// The nodes of the red-packet layer and how they move: the floating button in its two
/// looks, the shake of the waiting red packet, the small red packet flying in, the dim mask,
/// and the wait-to-open and credited popups popping in and out. It knows nothing of the cash
/// server; the red-packet client decides what is shown and with which texts.
class RedEnvelopeScreens {
public:
    static constexpr std::string_view kTemplate = "Prefabs/UI/RedEnvelope";
    // Nodes, by path from the layer's root.
    static constexpr std::string_view kGetAD = "getAD";
    static constexpr std::string_view kGetCash = "getCash";
    static constexpr std::string_view kMask = "mask";
    static constexpr std::string_view kWaitOpen = "waitOpen";
    static constexpr std::string_view kWaitOpenButton = "waitOpen/waitOpenClickButton";
    static constexpr std::string_view kWaitOpenClose = "waitOpen/waitOpenClose";
    static constexpr std::string_view kHaveOpen = "haveOpen";
    static constexpr std::string_view kHaveOpenClose = "haveOpen/haveOpenClose";

    static constexpr double kShowSeconds = 0.5;
    static constexpr double kHideSeconds = 0.2;
    static constexpr double kCloseButtonDelaySeconds = 2;
    static constexpr double kShakeStepSeconds = 0.05;
    /// How long a credited amount takes to count up to its value.
    static constexpr double kCountUpSeconds = 0.8;

    /// What the layer's buttons do; an empty one does nothing.
    struct Actions {
        std::function<void()> getAD; // the waiting red packet
        std::function<void()> getCash; // the balance
        std::function<void()> open; // the open button of the wait-to-open popup
        std::function<void()> close; // the close buttons of both popups
        std::function<void()> withdraw; // the withdrawal button of the credited popup
        std::function<void()> record; // the record button under the balance
    };

    /// Builds the layer from its template as the last child of parent, everything hidden.
    static Result<std::unique_ptr<RedEnvelopeScreens>> Create(
        TemplateLoader& templates, Node& parent, TweenManager& tweens, RoutineScheduler& routines);
    RedEnvelopeScreens(Node& root, TweenManager& tweens, RoutineScheduler& routines);
    ~RedEnvelopeScreens();
    RedEnvelopeScreens(const RedEnvelopeScreens&) = delete;
    RedEnvelopeScreens& operator=(const RedEnvelopeScreens&) = delete;

    void SetActions(Actions value) { actions = std::move(value); }

    /// The whole layer.
    void SetLayerVisible(bool visible);
    /// The floating button: the red packet while one waits (shaking), the balance otherwise.
    void ShowFloating(bool redPacketWaiting, std::string_view balanceText);
    void HideFloating();
    void SetCashRecordButton(bool shown);
    /// Both looks of the floating button to a point of the canvas.
    void MoveFloating(Vec2 canvasPoint);
    void PlayShake();
    void PauseShake();
    /// The small red packet falls in and flies into the floating button; then `done`.
    void PlayArrival(std::function<void()> done);

    void SetMask(bool up);
    [[nodiscard]] bool MaskUp() const;

    /// Pops the wait-to-open popup in; its close button comes after a delay of real time.
    void ShowWaitOpen(std::string_view description);
    void HideWaitOpen();
    [[nodiscard]] bool WaitOpenUp() const;
    /// Pops the credited popup in. currentAmount empty: the balance view, without the amount.
    void ShowHaveOpen(std::string_view currentAmount, std::string_view balance, Vec2 balancePosition);
    /// Lays the opened popup out anew where it stands: with an amount, the credited look (the
    /// balance on its red chip); without, the balance view (the balance large on the card).
    void LayHaveOpen(std::string_view currentAmount, std::string_view balance, Vec2 balancePosition);
    /// Pops it out; `done` once it is gone.
    void HideHaveOpen(std::function<void()> done);
    [[nodiscard]] bool HaveOpenUp() const;
    void SetHaveOpenTitle(std::string_view title, bool showGetCashCaption);
    /// The withdrawal hint and how strongly the withdrawal button is drawn (0..1).
    void SetCashTip(std::string_view text, float buttonOpacity);

    /// Pops a node of the layer in (show) or out; `done` once it is out, and deactivated.
    void ObjShowAnim(Node& node, bool show, std::function<void()> done = {});
    /// Counts a text up from `from` to `to`, written by format, over the credit's pop-in.
    void CountUp(std::string_view path, float from, float to, std::function<std::string(float)> format);

    /// Sets the text on a node of the layer (found by its last name when the path misses).
    void SetText(std::string_view path, std::string_view text);
    /// The text on a node of the layer ("" when there is none).
    [[nodiscard]] std::string TextAt(std::string_view path) const;
    [[nodiscard]] Node* Root() const { return root.Get(); }
    [[nodiscard]] Node* At(std::string_view path) const;

private:
    void PopIn(Node& node);
    void PopOut(Node& node, std::function<void()> done);
    void Bind(std::string_view path, std::function<void()> Actions::*action);
    Routine RevealClose();

    NodeRef root;
    TweenManager& tweens;
    Actions actions;
    TweenHandle shake;
    std::vector<Subscription> clicks;
    RoutineOwner routines; // last: stopped before the rest goes
};
