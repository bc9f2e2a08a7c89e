#pragma once

struct GCLogin;

/// What the red-packet client tells the game about: the player tapped open (the game decides
/// whether a video comes first, then opens), the login answered, the open and close counts
/// reached their events, and the wait-to-open popup came up.
class RedPacketListener {
public:
    virtual ~RedPacketListener() = default;
    virtual void onOpen() = 0;
    virtual void onInitSuccess() = 0;
    virtual void onRedPacketOpenCount() = 0;
    virtual void onRedPacketCloseCount() = 0;
    virtual void onInitSuccess(const GCLogin& reply) = 0;
    virtual void onShowWaitOpen() = 0;
};
