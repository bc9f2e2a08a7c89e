/*
 * Turns a node by a fixed angle on each game step and, if the options ask for it, runs endless
 * back-and-forth tweens on its scale and its image's colour. The constructor starts the tweens and
 * registers Step; the destructor kills the tweens.
 */
#include "game/song/disc.h"

#include "engine/scene/image.h"
#include "engine/tween/tween_manager.h"

#include <cmath>

Disc::Disc(Node& discNode, FrameLoop& loop, TweenManager& tweens, Options discOptions)
    : node(discNode.Ref())
    , tweens(tweens)
    , options(std::move(discOptions))
{
    if (options.isScale) {
        pulse = TweenHandle(
            tweens.Scale(discNode, kPulseScale, kPulseSeconds).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo));
    }
    Image* image = discNode.GetWidget<Image>();
    if (options.isColor && image && !options.Colors.empty()) {
        Sequence& cycle = tweens.NewSequence();
        for (Color color : options.Colors)
            cycle.Append(tweens.ColorTo(*image, color.WithAlpha(options.a), kColorSeconds).SetEase(Ease::Linear));
        cycle.SetLoops(-1, LoopType::Yoyo).SetTarget(discNode);
        colors = TweenHandle(cycle);
    }
    step = loop.AddStep(FrameOrder::kGame, [this] { Step(); });
}

Disc::~Disc()
{
    pulse.Kill();
    colors.Kill();
}

void Disc::Step()
{
    Node* record = node.Get();
    if (!record || (spinning && !spinning()))
        return;
    // fmod keeps the angle within one turn, so it never grows until small steps are lost to float
    // rounding: 359.95 + 0.1 becomes about 0.05.
    rotate = std::fmod(rotate + options.speed, 360.0f);
    record->SetRotation(rotate);
}
