#pragma once

#include "engine/core/frame_loop.h"
#include "engine/scene/node.h"

#include <cstdint>

class Text;

/// A frame-rate label: every half second of real time, "FPS：" and the whole frames a second
/// since the last update.
class FpsDisplay {
public:
    /// label (attached to its node) and loop outlive this; counting starts now.
    FpsDisplay(Text& label, FrameLoop& loop);

    static constexpr double updateInterval = 0.5; // seconds of real time

private:
    void CountFrame();

    Text& label;
    NodeRef labelNode;
    const GameClock& clock;
    double lastInterval = 0;
    std::int64_t frames = 0;
    StepHandle step;
};
