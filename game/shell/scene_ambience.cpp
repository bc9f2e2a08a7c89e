/*
 * Animates the decoration of a screen: discs turn, notes bob, sparks dim and one button breathes.
 * The constructor records the rest pose of the nodes it finds, and a frame step advances
 * motionTime. Apply works out each pose from the rest pose and that time, not from the previous
 * pose, so errors do not add up. When the screen is hidden or focus is lost, Stop restores the
 * rest poses and resets the time.
 */
#include "game/shell/scene_ambience.h"

#include "engine/runtime/engine.h"

#include <cmath>
#include <numbers>

namespace {

/// 0 at the start of each period, 1 halfway, back to 0: a smooth back and forth.
float Swing(double seconds, double period, double phase)
{
    // The phase is a fraction of a period: with 0.25 the swing starts at 0.5 - 0.5 * cos(pi/2) =
    // 0.5, already rising.
    return static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (seconds / period + phase)));
}

} // namespace

SceneAmbience::SceneAmbience(Node& rootNode, Engine& engine, std::string_view mainButton)
    : engine(engine)
    , root(rootNode.Ref())
    , lastTime(engine.Clock().Time())
{
    Collect(rootNode);
    // With an empty name or no such node, breathing stays unset and the later steps skip it.
    if (Node* button = mainButton.empty() ? nullptr : rootNode.Find(mainButton))
        breathing = Resting {button->Ref(), *button};
    focus = engine.OnFocusChanged([this](bool hasFocus) { focused = hasFocus; });
    step = engine.Loop().AddStep(FrameOrder::kGame, [this] { Step(); });
}

// The step captures this, so it is dropped before any member is destroyed.
SceneAmbience::~SceneAmbience() { step.Reset(); }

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
    // "Disc" must match exactly, while any name beginning with "Note" counts; the children of both
    // are still searched.
    if (name == "Disc") {
        records.emplace_back(node.Ref(), node);
    } else if (name.starts_with("Note")) {
        notes.emplace_back(node.Ref(), node);
    } else if (name == "Sparkles") {
        for (const auto& spark : node.Children())
            sparks.emplace_back(spark->Ref(), *spark);
        // The children count as sparks whatever their names, and nothing deeper is searched.
        return;
    }
    for (const auto& child : node.Children())
        Collect(*child);
}

void SceneAmbience::Step()
{
    const double now = engine.Clock().Time();
    const double elapsed = now - lastTime;
    // Updated on hidden frames too, so the time spent hidden does not come back as one big jump.
    lastTime = now;
    const Node* node = root.Get();
    // A panel can be active yet invisible, as MainScene::SetState leaves it, hence the alpha test.
    const bool shown = node && focused && node->ActiveInHierarchy() && node->AlphaInHierarchy() > 0;
    if (!shown) {
        Stop();
        return;
    }
    moving = true;
    motionTime += elapsed;
    sinceApplied += elapsed;
    // A new pose only a few times a second: each one costs the window a whole redraw.
    if (sinceApplied + 1e-9 < 1.0 / kPosesPerSecond && applied)
        return;
    // The first frame after a Stop gets here at once, as applied is false. The 1e-9 keeps a
    // rounding error from costing another frame.
    sinceApplied = 0;
    applied = true;
    Apply();
}

void SceneAmbience::Apply() const
{
    // The remainder keeps the angle small: a rest angle of 350 turned by 20 gives 10, not 370.
    for (const Resting& record : records) {
        if (Node* disc = record.node.Get())
            disc->SetRotation(static_cast<float>(std::fmod(record.rotation + kRecordDegreesPerSecond * motionTime, 360.0)));
    }
    // Note 0 starts at its rest height; note 1, with phase 0.3, starts about 0.65 of kNoteRise
    // away from it.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Notes bob out of step with each other.
        if (Node* note = notes[i].node.Get())
            note->SetAnchoredPosition(
                {notes[i].position.x, notes[i].position.y - kNoteRise * Swing(motionTime, 2 * kNoteSeconds, 0.3 * static_cast<double>(i))});
    }
    for (std::size_t i = 0; i < sparks.size(); ++i) {
        // Each dot at its own pace, so the sky never blinks as one.
        const double period = 2 * (0.7 + 0.17 * static_cast<double>(i % 5));
        if (Node* spark = sparks[i].node.Get())
            spark->SetAlpha(sparks[i].alpha
                * (1 - (1 - kSparkDimAlpha) * Swing(motionTime, period, 0.13 * static_cast<double>(i % 7))));
    }
    if (breathing) {
        if (Node* button = breathing->node.Get()) {
            const float grow = 1 + (kBreathScale - 1) * Swing(motionTime, 2 * kBreathSeconds, 0);
            button->SetScale({breathing->scale.x * grow, breathing->scale.y * grow});
        }
    }
}

void SceneAmbience::Stop()
{
    // Step calls this on every hidden frame, but the poses need restoring only once.
    if (!moving)
        return;
    moving = false;
    applied = false;
    motionTime = 0;
    sinceApplied = 0;
    // Stopped screens stand in their rest pose, the same every time they come back.
    for (const auto* group : {&records, &notes, &sparks}) {
        for (const Resting& resting : *group)
            resting.Restore();
    }
    if (breathing)
        breathing->Restore();
}
