#pragma once

#include "engine/core/frame_loop.h"
#include "engine/scene/draw_list.h"
#include "engine/scene/node.h"
#include "engine/tween/tween.h"

#include <functional>
#include <vector>

class Image;
class TweenManager;

/// The record on the record player: turns a little every frame while its condition holds
/// (the level's song is playing), and may pulse its size and cycle its tint.
class Disc {
public:
    struct Options {
        float speed = 0.1f; // degrees a frame, so the spin follows the frame rate
        bool isScale = false; // pulse between 1 and 1.1
        bool isColor = false; // tint through Colors, back and forth
        float a = 0.5f; // alpha given to every colour of the cycle
        std::vector<Color> Colors;
    };

    static constexpr float kPulseScale = 1.1f;
    static constexpr double kPulseSeconds = 1.0;
    static constexpr double kColorSeconds = 0.4;

    /// node is the record (its Image is tinted by the colour cycle); node, loop and tweens
    /// outlive this, or the node goes first.
    Disc(Node& node, FrameLoop& loop, TweenManager& tweens, Options options);
    ~Disc();
    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;

    /// Turns only while it returns true; without one, always.
    void SetSpinCondition(std::function<bool()> condition) { spinning = std::move(condition); }
    [[nodiscard]] float Angle() const { return rotate; }

private:
    void Step();

    NodeRef node;
    TweenManager& tweens;
    Options options;
    float rotate = 0;
    std::function<bool()> spinning;
    TweenHandle pulse;
    TweenHandle colors;
    StepHandle step; // last: unregistered before the rest goes
};
