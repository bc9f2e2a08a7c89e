#pragma once

#include "engine/core/result.h"

#include <functional>

/// What the song level asks the red-packet client: after a tap whether a red packet is due,
/// and after a judged answer whether one is waiting to be shown first. The red-packet module
/// implements it; while none is connected the level goes on as when none is due.
class RedPacketCheck {
public:
    virtual ~RedPacketCheck() = default;

    /// May ask the cash server and show a red packet. An error is reported back and shown
    /// to the player as a toast; the tap still counts.
    virtual Result<void> CheckRedPacket(std::function<void()> onShown, std::function<void()> onClosed) = 0;
    /// True when it shows a red packet and will run the continuation once that is closed;
    /// false when the caller runs it now.
    virtual bool CheckRedPacketNew(std::function<void()> continuation) = 0;
};
