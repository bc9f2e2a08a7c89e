#pragma once

#include "engine/core/frame_loop.h"
#include "game/config/idiom_config.h"
#include "game/redpacket/red_packet_listener.h"
#include "engine/scene/geometry.h"
#include "engine/scene/node.h"

#include <functional>
#include <memory>
#include <string_view>

class AnalyticsSdk;
class EventTracker;
class KeyValueStore;
class Main;
class Node;
class PlatformBridge;
class RedEnvelopeManager;
class TipsManager;
struct GameplayConstants;

/// What the game's side of red packets reaches outside the red-packet client; an empty one
/// is skipped (no ads module: no video can be shown).
struct RedPacketSeams {
    /// The game ad policy's rewarded video by placement; false when none can be shown.
    std::function<bool(std::string_view placement, std::function<void()> onReward)> showRewardVideo;
    std::function<void()> preloadADIngoreReady;
    std::function<void()> startMarquee;
};

/// The game as the red-packet client's listener: the first red packet of an installation
/// opens at once, every later one after a rewarded video; video openings count towards the
/// store-rating prompt and the attribution registration; the cash-server login's data goes
/// into the game's globals.
class RedManagerListener final : public RedPacketListener {
public:
    static constexpr std::string_view kOpenRedTimesKey = "OpenRedTimes";
    static constexpr std::string_view kFirstOpenKey = "First_Red_Open";
    static constexpr std::string_view kRedTimesKey = "Red_Times";
    static constexpr std::string_view kCommentPromptKey = "First_CommentPrompt";
    static constexpr std::string_view kTrackingRegisterKey = "TrackingRegister";
    static constexpr std::string_view kVideoPlacement = "OpenRed";

    struct Services {
        RedEnvelopeManager& redPackets;
        KeyValueStore& store;
        GameplayConstants& constants;
        Main& main;
        PlatformBridge& bridge;
        AnalyticsSdk& sdk;
        EventTracker* tracker; // null: no analytics
        TipsManager* tips;
        std::function<IdiomConfig()> currentConfig; // the record in force
    };

    /// seams outlive the listener.
    RedManagerListener(Services services, const RedPacketSeams& seams);

    void onOpen() override;
    void onInitSuccess() override { }
    void onRedPacketOpenCount() override { }
    void onRedPacketCloseCount() override { }
    void onInitSuccess(const GCLogin& reply) override;
    void onShowWaitOpen() override;
    void RedTimeAdd();


private:
    void OpenAfterVideo(int openingCount);

    Services services;
    const RedPacketSeams& seams;
    int num = 0;
    // The player id this listener put into the globals; the game server's own login wins.
    std::int64_t writtenPlayId = -1;
};

/// Starts the red-packet client once an applied config turns red packets on (and refreshes
/// it with every later one), and moves its floating button between the panels.
class RedManager {
public:
    using Services = RedManagerListener::Services;

    explicit RedManager(Services services, FrameLoop& loop);
    RedManager(const RedManager&) = delete;
    RedManager& operator=(const RedManager&) = delete;

    void Init(const IdiomConfig& config);
    void SetRedPos(Vec2 canvasPoint);
    /// Filled by the composition root.
    [[nodiscard]] RedPacketSeams& GetSeams() { return seams; }
    /// The per-frame step: a config applied since the last frame starts or refreshes the client.
    void Step();

    [[nodiscard]] RedManagerListener& Listener() { return *_redManagerListener; }
    [[nodiscard]] bool Loaded() const { return isLoad; }

private:
    Services services;
    RedPacketSeams seams;
    // One listener for the run: the client keeps the first it is given.
    std::unique_ptr<RedManagerListener> _redManagerListener;
    bool isLoad = false;
    StepHandle step;
};

/// A badge on a button with something to collect: the wheel's while spins are left, the
/// online reward's while one is waiting.
class Redtips {
public:
    enum class RedTipsType { Wheel = 0, Online = 1 };

    Redtips(Node& badge, RedTipsType type, const Main& main, FrameLoop& loop);
    void Step();

private:
    NodeRef badge;
    RedTipsType Type;
    const Main& main;
    StepHandle step;
};
