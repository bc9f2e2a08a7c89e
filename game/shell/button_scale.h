#pragma once

#include "engine/scene/node.h"
#include "engine/tween/tween.h"

class TweenManager;

/// A little bounce for a button: DoScale() grows its node to 1.2 and back once.
class ButtonScale {
public:
    /// node and tweens outlive this; the node's scale now is the one it returns to.
    ButtonScale(Node& node, TweenManager& tweens);

    /// Starts the bounce again from the resting scale, so bounces asked for in quick
    /// succession never leave the node bigger than it was.
    void DoScale();

    static constexpr float kPeakScale = 1.2f;
    static constexpr double kHalfCycleSeconds = 0.2;

private:
    NodeRef node;
    TweenManager& tweens;
    Vec2 restingScale;
    TweenHandle bounce;
};
