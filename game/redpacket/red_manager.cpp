/*
 * Decides when a red packet may open and keeps the red-packet client in step with the config. A
 * frame step turns the isOpenRedEnvelope flag into one Init call, which hands the listener to the
 * client; the client's events then come back through that listener. A tap opens at once on the
 * first opening the store knows of, and otherwise goes through a rewarded video whose callback
 * does the counting and the opening. Counters and once-only marks are kept in the key-value store,
 * while the wheel count goes to Main, where the badge step reads it.
 */
#include "game/redpacket/red_manager.h"

#include "engine/core/log.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/storage/key_value_store.h"
#include "game/redpacket/red_envelope_manager.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/tips_manager.h"
#include "game/tracking/event_tracker.h"
#include "game/util/game_utils.h"

#include <climits>

RedManagerListener::RedManagerListener(Services services, const RedPacketSeams& seams)
    : services(services)
    , seams(seams)
{
}

void RedManagerListener::onOpen()
{
    KeyValueStore& store = services.store;
    // Counted before the branches, so the free first opening and a tap that finds no video count
    // as well.
    const int openingCount = store.AddInt(kOpenRedTimesKey, 1, {0, INT_MAX});
    if (!store.HasKey(kFirstOpenKey)) {
        store.SetInt(kFirstOpenKey, 1);
        services.redPackets.OpenRedPacket();
        return;
    }
    // The count is captured by value, so the callback judges the tap that started the video. An
    // empty seam and a refused video both leave asked false.
    const bool asked = seams.showRewardVideo
        && seams.showRewardVideo(kVideoPlacement, [this, openingCount] { OpenAfterVideo(openingCount); });
    if (!asked && services.tips)
        services.tips->ShowTips(TipsManager::kNoVideo); // the popup stays up; the player may close it
}

void RedManagerListener::OpenAfterVideo(int openingCount)
{
    KeyValueStore& store = services.store;
    // Must run first: it brings num up to the stored total, and num is 0 at the start of a run.
    RedTimeAdd();
    const IdiomConfig config = services.currentConfig ? services.currentConfig() : IdiomConfig {};
    // The setting is compared with num as a count: at 3, a num of 2 passes by, 3 prompts, and from
    // then on the stored key blocks it. Zero or less turns the prompt off.
    if (config.openCommentPromptPercent > 0 && num >= config.openCommentPromptPercent && !store.HasKey(kCommentPromptKey)) {
        store.SetInt(kCommentPromptKey, 1);
        GamePlugin::showCommentPrompt(services.bridge);
    }
    if (openingCount >= config.OpenRedTimes && store.GetInt(kTrackingRegisterKey, {0, 1}) == 0) {
        store.SetInt(kTrackingRegisterKey, 1);
        Log::Info("========TrackingRegister===========");
        const std::string id = std::to_string(services.constants.PlayId);
        services.sdk.Call(AnalyticsSdkKind::AdAttribution, "register", {id, id});
    }
    services.redPackets.OpenRedPacket();
}

void RedManagerListener::RedTimeAdd()
{
    num = services.store.AddInt(kRedTimesKey, 1, {0, INT_MAX});
}

void RedManagerListener::onInitSuccess(const GCLogin& reply)
{
    GameplayConstants& constants = services.constants;
    // The game server's player id is the one its requests carry: the cash server's only
    // stands in while the game server has not answered.
    if (constants.PlayId == -1 || constants.PlayId == writtenPlayId) {
        constants.PlayId = services.redPackets.GetPlayerId();
        writtenPlayId = constants.PlayId;
    }
    services.main.wheelCount = reply.surplusTurntableNum;
    if (services.tracker)
        services.tracker->trackEvent("OnRedPacketLoginSuccess", {{"playerId", std::to_string(constants.PlayId)}});
}

void RedManagerListener::onShowWaitOpen()
{
    if (seams.preloadADIngoreReady)
        seams.preloadADIngoreReady();
}

// The listener holds a reference to seams, so functions filled in through GetSeams after
// construction still reach it.
RedManager::RedManager(Services services, FrameLoop& loop)
    : services(services)
    , _redManagerListener(std::make_unique<RedManagerListener>(services, seams))
{
    step = loop.AddStep(FrameOrder::kGame, [this] { Step(); });
}

void RedManager::Step()
{
    if (!services.constants.isOpenRedEnvelope)
        return;
    // Cleared before Init, so a flag raised again while Init runs is kept for the next frame.
    services.constants.isOpenRedEnvelope = false;
    Init(services.currentConfig ? services.currentConfig() : IdiomConfig {});
}

void RedManager::Init(const IdiomConfig& config)
{
    if (!config.redPacketConfig.isOpenRedEnvelope)
        return;
    // Showing and the first ticker start happen once; the client's Init below runs for each config
    // that has red packets on.
    if (!isLoad) {
        isLoad = true;
        services.redPackets.Show();
        if (seams.startMarquee)
            seams.startMarquee();
    }
    services.redPackets.Init(config.redPacketConfig, _redManagerListener.get());
}

void RedManager::SetRedPos(Vec2 canvasPoint) { services.redPackets.SetRedPos(canvasPoint); }

Redtips::Redtips(Node& node, RedTipsType type, const Main& main, FrameLoop& loop)
    : badge(node.Ref())
    , Type(type)
    , main(main)
{
    step = loop.AddStep(FrameOrder::kGame, [this] { Step(); });
}

void Redtips::Step()
{
    Node* node = badge.Get();
    if (!node)
        return;
    switch (Type) {
    case RedTipsType::Wheel:
        node->SetActive(main.wheelCount > 0);
        break;
    case RedTipsType::Online:
        node->SetActive(main.OnlineRewardCount > 0);
        break;
    }
}
