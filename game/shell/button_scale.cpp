#include "game/shell/button_scale.h"

#include "engine/tween/tween_manager.h"

ButtonScale::ButtonScale(Node& node, TweenManager& tweens)
    : node(node.Ref())
    , tweens(tweens)
    , restingScale(node.Scale())
{
}

void ButtonScale::DoScale()
{
    Node* target = node.Get();
    if (!target)
        return;
    bounce.Kill();
    target->SetScale(restingScale);
    // Two loops of a yoyo: up to the peak, then back down to where it started.
    Tween& tween = tweens.Scale(*target, kPeakScale, kHalfCycleSeconds).SetLoops(2, LoopType::Yoyo);
    bounce = TweenHandle(tween);
}
