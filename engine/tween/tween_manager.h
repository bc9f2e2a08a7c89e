#pragma once

#include "engine/scene/draw_list.h"
#include "engine/scene/geometry.h"
#include "engine/tween/sequence.h"
#include "engine/tween/tween.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class Graphic;
class Image;
class Node;

/// Makes, owns and moves every tween of the game, once a frame (FrameOrder::kTweens):
/// Step(gameDelta, realDelta) moves game-time tweens by the first and real-time ones by the
/// second. Tweens made during a step start moving on the next one. Each tween starts from the
/// value its property has when its delay is over and ends at the value given. Tweens default
/// to Ease::OutQuad, sequences to Ease::Linear.
class TweenManager {
public:
    TweenManager() = default;
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    // Node properties; the node is the tween's target.
    Tween& Move(Node& node, Vec2 anchoredPosition, double duration);
    Tween& MoveX(Node& node, float x, double duration);
    Tween& MoveY(Node& node, float y, double duration);
    Tween& Size(Node& node, Vec2 sizeDelta, double duration);
    Tween& Scale(Node& node, Vec2 scale, double duration);
    Tween& Scale(Node& node, float scale, double duration) { return Scale(node, Vec2 { scale, scale }, duration); }
    Tween& Rotate(Node& node, float degrees, double duration);
    /// The node's opacity group.
    Tween& Fade(Node& node, float alpha, double duration);

    // Widget colours; the widget's node is the target.
    Tween& Fade(Graphic& graphic, float alpha, double duration);
    Tween& ColorTo(Graphic& graphic, Color color, double duration);
    Tween& Fill(Image& image, float amount, double duration);

    /// Any value, handed to apply every step; give it a target with SetTarget() when apply
    /// touches a node.
    Tween& Value(float from, float to, double duration, std::function<void(float)> apply);
    Sequence& NewSequence();

    void Step(double gameDelta, double realDelta);

    /// Kills the tweens and sequences whose target is the node (not the tweens inside
    /// sequences); returns how many.
    int Kill(const Node& target, KillMode mode = KillMode::Stop);
    [[nodiscard]] bool IsTweening(const Node& target) const;
    /// Tweens playing or waiting on their delay, sequences counted as one.
    [[nodiscard]] std::size_t Count() const;

private:
    template <typename T> Tween& Add(std::shared_ptr<T> tween)
    {
        T& result = *tween;
        tweens.push_back(std::move(tween));
        return result;
    }
    [[nodiscard]] static bool Live(const Tween& tween) { return !tween.nested && !tween.done; }

    // Shared with the sequences that take tweens over and with TweenHandles (weakly).
    std::vector<std::shared_ptr<Tween>> tweens;
};
