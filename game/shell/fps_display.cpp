/*
 * Counts frames in a late step of the frame loop and, once more than half a second of real time
 * has passed, writes the rate and starts a new interval.
 */
#include "game/shell/fps_display.h"

#include "engine/scene/text.h"

#include <fmt/format.h>

FpsDisplay::FpsDisplay(Text& label, FrameLoop& loop)
    : label(label)
    , labelNode(label.Owner().Ref())
    , clock(loop.Clock())
    , lastInterval(loop.Clock().RealTime())
    , step(loop.AddStep(FrameOrder::kLate, [this] { CountFrame(); }))
{
}

void FpsDisplay::CountFrame()
{
    ++frames;
    const double now = clock.RealTime();
    const double elapsed = now - lastInterval;
    if (elapsed <= updateInterval)
        return;
    // Divides by the time that really passed: 31 frames in 0.52 s give 59.6, shown as 59.
    const auto perSecond = static_cast<long long>(static_cast<double>(frames) / elapsed);
    if (!labelNode.Expired())
        label.SetText(fmt::format("FPS：{}", perSecond));
    frames = 0;
    lastInterval = now;
}
