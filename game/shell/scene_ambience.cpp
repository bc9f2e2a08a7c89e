#include "game/shell/scene_ambience.h"

#include "engine/runtime/engine.h"
#include "engine/tween/tween_manager.h"

#include <cmath>

SceneAmbience::SceneAmbience(Node& rootNode, Engine& engine, std::string_view mainButton)
    : engine(engine)
    , root(rootNode.Ref())
    , lastTime(engine.Clock().Time())
{
    Collect(rootNode);
    if (Node* button = mainButton.empty() ? nullptr : rootNode.Find(mainButton))
        breathing = Resting {button->Ref(), *button};
    focus = engine.OnFocusChanged([this](bool hasFocus) { focused = hasFocus; });
    step = engine.Loop().AddStep(FrameOrder::kGame, [this] { Step(); });
    Step();
}

SceneAmbience::~SceneAmbience()
{
    step.Reset();
    SetMoving(false);
}

SceneAmbience::Resting::Resting(NodeRef ref, const Node& node)
    : node(std::move(ref))
    , position(node.AnchoredPosition())
    , scale(node.Scale())
    , alpha(node.Alpha())
    , rotation(node.Rotation())
{
}

void SceneAmbience::Resting::Restore() const
{
    if (Node* target = node.Get()) {
        target->SetAnchoredPosition(position);
        target->SetScale(scale);
        target->SetAlpha(alpha);
        target->SetRotation(rotation);
    }
}

void SceneAmbience::Collect(Node& node)
{
    const std::string& name = node.Name();
    if (name == "Disc") {
        records.emplace_back(node.Ref(), node);
    } else if (name.starts_with("Note")) {
        notes.emplace_back(node.Ref(), node);
    } else if (name == "Sparkles") {
        for (const auto& spark : node.Children())
            sparks.emplace_back(spark->Ref(), *spark);
        return;
    }
    for (const auto& child : node.Children())
        Collect(*child);
}

void SceneAmbience::StartLoops()
{
    TweenManager& tweens = engine.Tweens();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        Node* note = notes[i].node.Get();
        if (!note)
            continue;
        // Notes bob out of step with each other.
        loops.emplace_back(tweens.MoveY(*note, notes[i].position.y - kNoteRise, kNoteSeconds)
                               .SetEase(Ease::InOutSine)
                               .SetDelay(0.45 * static_cast<double>(i % 3))
                               .SetLoops(-1, LoopType::Yoyo));
    }
    for (std::size_t i = 0; i < sparks.size(); ++i) {
        Node* spark = sparks[i].node.Get();
        if (!spark)
            continue;
        // Each dot at its own pace, so the sky never blinks as one.
        loops.emplace_back(tweens.Fade(*spark, kSparkDimAlpha, 0.7 + 0.17 * static_cast<double>(i % 5))
                               .SetEase(Ease::InOutSine)
                               .SetDelay(0.23 * static_cast<double>(i % 4))
                               .SetLoops(-1, LoopType::Yoyo));
    }
    if (Node* button = breathing ? breathing->node.Get() : nullptr) {
        loops.emplace_back(tweens.Scale(*button, kBreathScale, kBreathSeconds)
                               .SetEase(Ease::InOutSine)
                               .SetLoops(-1, LoopType::Yoyo));
    }
}

void SceneAmbience::Step()
{
    const double now = engine.Clock().Time();
    const double elapsed = now - lastTime;
    lastTime = now;
    const Node* node = root.Get();
    SetMoving(node && focused && node->ActiveInHierarchy() && node->AlphaInHierarchy() > 0);
    if (!moving)
        return;
    for (const Resting& record : records) {
        if (Node* disc = record.node.Get())
            disc->SetRotation(
                std::fmod(disc->Rotation() + kRecordDegreesPerSecond * static_cast<float>(elapsed), 360.0F));
    }
}

void SceneAmbience::SetMoving(bool value)
{
    if (moving == value)
        return;
    moving = value;
    if (moving) {
        StartLoops();
        return;
    }
    // Stopped screens stand in their rest pose, the same every time they come back.
    for (const TweenHandle& loop : loops)
        loop.Kill();
    loops.clear();
    for (const auto* group : {&records, &notes, &sparks}) {
        for (const Resting& resting : *group)
            resting.Restore();
    }
    if (breathing)
        breathing->Restore();
}
