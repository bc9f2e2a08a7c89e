#include "game/redpacket/red_envelope_screens.h"

#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/tween/sequence.h"
#include "engine/tween/tween_manager.h"

namespace {

// Where the small red packet starts, and how far it falls before it flies to the button.
constexpr Vec2 kArrivalStart {540, 300};
// Added to the start's y, so the packet goes from 300 to 500.
constexpr float kArrivalDrop = 200;
// Used for the fall, the rest and the flight alike: 3 x 0.5 = 1.5 seconds for the whole arrival.
constexpr double kArrivalStepSeconds = 0.5;
constexpr float kArrivalEndScale = 0.3F;
// The shake of the waiting red packet: rotations of its icon, then a pause, back and forth.
constexpr float kShakeAngles[] = {-30, 15, -30, 15, -30, 15, -11};
// Part of the loop: seven turns of 0.05 seconds and this pause make one pass of 1.35 seconds.
constexpr double kShakePauseSeconds = 1;
constexpr float kPopInFrom = 0.5F;
constexpr float kPopOutTo = 0.1F;

} // namespace

Result<std::unique_ptr<RedEnvelopeScreens>> RedEnvelopeScreens::Create(
    TemplateLoader& templates, Node& parent, TweenManager& tweens, RoutineScheduler& routines)
{
    auto tree = templates.Instantiate(kTemplate);
    if (!tree)
        return tree.GetError();
    // The parent owns the nodes from here on; the screens object keeps only a reference to the
    // root. A template that fails to load returns before the parent is touched.
    Node& root = parent.AddChild(std::move(tree).Value());
    return std::make_unique<RedEnvelopeScreens>(root, tweens, routines);
}

RedEnvelopeScreens::RedEnvelopeScreens(Node& rootNode, TweenManager& tweens, RoutineScheduler& scheduler)
    : root(rootNode.Ref())
    , tweens(tweens)
    , routines(scheduler)
{
    // A missing node is logged and the rest of the layer still works. The literal is wrapped so
    // that the list has a single element type.
    for (std::string_view path : {kGetAD, kGetCash, kMask, kWaitOpen, kHaveOpen, std::string_view("haveOne")}) {
        if (Node* node = At(path))
            node->SetActive(false);
        else
            Log::Error("red packets: the layer has no node {}", path);
    }
    Bind(kGetAD, &Actions::getAD);
    Bind(kGetCash, &Actions::getCash);
    Bind(kWaitOpenButton, &Actions::open);
    Bind(kWaitOpenClose, &Actions::close);
    Bind(kHaveOpenClose, &Actions::close);
    Bind("haveOpen/haveOpenGetCashImg", &Actions::withdraw);
    Bind("getCash/cashRecordBtn", &Actions::record);
    if (Node* icon = At("getAD/Icon")) {
        Sequence& sequence = tweens.NewSequence();
        for (float angle : kShakeAngles)
            sequence.Append(tweens.Rotate(*icon, angle, kShakeStepSeconds).SetEase(Ease::Linear));
        sequence.AppendInterval(kShakePauseSeconds);
        // The loop has no end, so only a pause or a kill stops it.
        sequence.SetLoops(-1, LoopType::Yoyo).SetTarget(*icon);
        sequence.Pause();
        shake = TweenHandle(sequence);
    }
}

// The endless shake would never finish by itself and would stay with the tween manager after this
// object.
RedEnvelopeScreens::~RedEnvelopeScreens() { shake.Kill(); }

// Null both when the path misses and when the layer itself has gone, so callers test the result
// once for either case.
Node* RedEnvelopeScreens::At(std::string_view path) const
{
    const Node* node = root.Get();
    return node ? node->Find(path) : nullptr;
}

void RedEnvelopeScreens::Bind(std::string_view path, std::function<void()> Actions::*action)
{
    Button* button = nullptr;
    if (const Node* node = root.Get())
        button = node->Find<Button>(path);
    if (!button) {
        Log::Error("red packets: no button at {}", path);
        return;
    }
    clicks.push_back(button->OnClick([this, action] {
        // The member is read at click time, not at binding time, so SetActions may come after the
        // constructor or replace earlier actions. An empty one is skipped.
        if (const auto& run = actions.*action)
            run();
    }));
}

void RedEnvelopeScreens::SetLayerVisible(bool visible)
{
    if (Node* node = root.Get())
        node->SetActive(visible);
}

void RedEnvelopeScreens::ShowFloating(bool redPacketWaiting, std::string_view balanceText)
{
    HideFloating();
    if (Node* button = At(redPacketWaiting ? kGetAD : kGetCash))
        button->SetActive(true);
    if (redPacketWaiting)
        PlayShake();
    // Written in both looks, so the balance is already current when the button next turns from the
    // red packet to the balance.
    SetText("getCash/cashNum", balanceText);
}

void RedEnvelopeScreens::HideFloating()
{
    for (std::string_view path : {kGetAD, kGetCash}) {
        if (Node* node = At(path))
            node->SetActive(false);
    }
}

void RedEnvelopeScreens::SetCashRecordButton(bool shown)
{
    if (Node* node = At("getCash/cashRecordBtn"))
        node->SetActive(shown);
}

void RedEnvelopeScreens::MoveFloating(Vec2 canvasPoint)
{
    // Both looks move together, or the button would jump when ShowFloating swaps one for the
    // other.
    for (std::string_view path : {kGetAD, kGetCash}) {
        if (Node* node = At(path))
            node->SetAnchoredPosition(canvasPoint);
    }
}

void RedEnvelopeScreens::PlayShake()
{
    if (Tween* tween = shake.Get())
        tween->Play();
}

void RedEnvelopeScreens::PauseShake()
{
    if (Tween* tween = shake.Get())
        tween->Pause();
}

void RedEnvelopeScreens::PlayArrival(std::function<void()> done)
{
    Node* packet = At("haveOne");
    Node* button = At(kGetAD);
    // With nothing to animate, `done` still runs, at once, so a caller that continues from it is
    // not left waiting.
    if (!packet || !button) {
        if (done)
            done();
        return;
    }
    tweens.Kill(*packet);
    // An earlier flight left the packet at the button and at scale 0.3, so position and scale are
    // set back first.
    packet->SetAnchoredPosition(kArrivalStart);
    packet->SetScale(1);
    packet->SetActive(true);
    Sequence& flight = tweens.NewSequence();
    flight.Append(tweens.MoveY(*packet, kArrivalStart.y + kArrivalDrop, kArrivalStepSeconds));
    flight.AppendInterval(kArrivalStepSeconds);
    flight.Append(tweens.Scale(*packet, kArrivalEndScale, kArrivalStepSeconds));
    // Runs alongside the shrinking. The button's position is read now, before the fall, so a
    // button moved during the arrival is not followed.
    flight.Join(tweens.Move(*packet, button->AnchoredPosition(), kArrivalStepSeconds));
    flight.SetTarget(*packet);
    flight.OnComplete([this, done = std::move(done)] {
        if (Node* node = At("haveOne"))
            node->SetActive(false);
        if (done)
            done();
    });
}

void RedEnvelopeScreens::SetMask(bool up)
{
    if (Node* mask = At(kMask))
        mask->SetActive(up);
}

bool RedEnvelopeScreens::MaskUp() const
{
    const Node* mask = At(kMask);
    return mask && mask->ActiveSelf();
}

void RedEnvelopeScreens::PopIn(Node& node)
{
    // Without this an unfinished pop-out would go on shrinking the node and switch it off at its
    // end, although it is being shown again.
    tweens.Kill(node);
    node.SetActive(true);
    node.SetScale(kPopInFrom);
    tweens.Scale(node, 1, kShowSeconds).SetEase(Ease::OutBack).SetTarget(node);
}

void RedEnvelopeScreens::PopOut(Node& node, std::function<void()> done)
{
    tweens.Kill(node);
    // A pop-out that interrupts a pop-in starts from full size, not from wherever the scale had
    // got to.
    node.SetScale(1);
    // The node may be destroyed before the tween ends, so the callback holds a reference it can
    // test; `done` runs either way.
    NodeRef ref = node.Ref();
    tweens.Scale(node, kPopOutTo, kHideSeconds).SetEase(Ease::InBack).SetTarget(node).OnComplete([ref, done = std::move(done)] {
        if (Node* gone = ref.Get())
            gone->SetActive(false);
        if (done)
            done();
    });
}

// `done` belongs to hiding only; when showing, it is dropped without being called.
void RedEnvelopeScreens::ObjShowAnim(Node& node, bool show, std::function<void()> done)
{
    if (show)
        PopIn(node);
    else
        PopOut(node, std::move(done));
}

void RedEnvelopeScreens::CountUp(std::string_view path, float from, float to, std::function<std::string(float)> format)
{
    Node* node = At(path);
    if (!node)
        return;
    tweens.Kill(*node);
    // The starting value is written at once, so the old text does not linger until the first tween
    // step. This must come before format is moved into the tween below.
    SetText(path, format(from));
    NodeRef ref = node->Ref();
    tweens.Value(from, to, kCountUpSeconds, [ref, format = std::move(format)](float value) {
        if (Node* label = ref.Get()) {
            if (Text* text = label->GetWidget<Text>())
                text->SetText(format(value));
        }
    }).SetEase(Ease::OutQuad).SetTarget(*node);
}

void RedEnvelopeScreens::ShowWaitOpen(std::string_view description)
{
    Node* popup = At(kWaitOpen);
    if (!popup)
        return;
    SetText("waitOpen/waitOpenDesc", description);
    PopIn(*popup);
    if (Node* close = At(kWaitOpenClose)) {
        close->SetActive(false);
        // Cancels the reveal of an earlier showing. If the popup came up at 0 seconds and again at
        // 1.5, the old timer would show the close button at 2, only half a second into the second
        // showing.
        routines.StopAll();
        routines.Start(RevealClose());
    }
}

Routine RedEnvelopeScreens::RevealClose()
{
    co_await WaitRealtime(kCloseButtonDelaySeconds);
    if (Node* close = At(kWaitOpenClose))
        close->SetActive(true);
}

void RedEnvelopeScreens::HideWaitOpen()
{
    if (Node* popup = At(kWaitOpen); popup && popup->ActiveSelf())
        PopOut(*popup, {});
}

// Still true during the 0.2 seconds of the pop-out, because the node is switched off only when
// that ends.
bool RedEnvelopeScreens::WaitOpenUp() const
{
    const Node* popup = At(kWaitOpen);
    return popup && popup->ActiveSelf();
}

void RedEnvelopeScreens::ShowHaveOpen(std::string_view currentAmount, std::string_view balance, Vec2 balancePosition)
{
    Node* popup = At(kHaveOpen);
    if (!popup)
        return;
    PopIn(*popup);
    LayHaveOpen(currentAmount, balance, balancePosition);
}

void RedEnvelopeScreens::LayHaveOpen(std::string_view currentAmount, std::string_view balance, Vec2 balancePosition)
{
    if (Node* amount = At("haveOpen/currRedNum")) {
        amount->SetActive(!currentAmount.empty());
        SetText("haveOpen/currRedNum", currentAmount);
    }
    SetText("haveOpen/allRedNum", balance);
    if (Node* node = At("haveOpen/allRedNum"))
        node->SetAnchoredPosition(balancePosition);
    // The credited look sets the balance on a red chip; the balance view writes it large on the card.
    if (Node* chip = At("haveOpen/BalanceChip")) {
        chip->SetActive(!currentAmount.empty());
        chip->SetAnchoredPosition(balancePosition);
    }
}

void RedEnvelopeScreens::HideHaveOpen(std::function<void()> done)
{
    // `done` runs in both cases: after the pop-out, or at once when the popup is not up.
    if (Node* popup = At(kHaveOpen); popup && popup->ActiveSelf())
        PopOut(*popup, std::move(done));
    else if (done)
        done();
}

bool RedEnvelopeScreens::HaveOpenUp() const
{
    const Node* popup = At(kHaveOpen);
    return popup && popup->ActiveSelf();
}

void RedEnvelopeScreens::SetHaveOpenTitle(std::string_view title, bool showGetCashCaption)
{
    SetText("haveOpen/TitleRibbon/haveOpenTitle", title);
    if (Node* caption = root.Get() ? root.Get()->FindInDescendants("haveOpenGetCashTitle") : nullptr)
        caption->SetActive(showGetCashCaption);
}

void RedEnvelopeScreens::SetCashTip(std::string_view text, float buttonOpacity)
{
    // Only the drawing strength of the button changes below; its click stays bound, and what it
    // leads to is decided by the withdraw action.
    SetText("haveOpen/haveOpenCashTips", text);
    if (Node* button = At("haveOpen/haveOpenGetCashImg"))
        button->SetAlpha(buttonOpacity);
}

void RedEnvelopeScreens::SetText(std::string_view path, std::string_view text)
{
    const Node* node = root.Get();
    Text* label = nullptr;
    if (node) {
        Node* target = node->Find(path);
        if (!target) {
            // Optional parts of the layer may sit deeper than the path says.
            const std::size_t slash = path.rfind('/');
            // Falls back to the last name of the path: "getCash/cashNum" is searched as "cashNum"
            // at any depth. Such a name should therefore be unique in the layer.
            target = node->FindInDescendants(slash == std::string_view::npos ? path : path.substr(slash + 1));
        }
        label = target ? target->GetWidget<Text>() : nullptr;
    }
    if (label)
        label->SetText(std::string(text));
}

std::string RedEnvelopeScreens::TextAt(std::string_view path) const
{
    const Node* node = root.Get();
    if (!node)
        return {};
    // The same lookup as in SetText, so a text is read back from the label it was written to.
    Node* target = node->Find(path);
    if (!target) {
        const std::size_t slash = path.rfind('/');
        target = node->FindInDescendants(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    const Text* label = target ? target->GetWidget<Text>() : nullptr;
    return label ? label->GetText() : std::string();
}
