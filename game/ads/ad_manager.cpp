/*
 * Runs the game's ads through one composite adapter. PreProcess can hand a remembered splash id to
 * an early action, then InitAd builds the adapter once and starts the banner, the splash and two
 * preload loops. Later shows, checks and hides are forwarded to that adapter and leave it out
 * while it is null. The switches are looked up again at each use, so a newly published config
 * takes effect without a restart. Callbacks that may outlive the manager hold a weak token and
 * test it first.
 */
#include "game/ads/ad_manager.h"

#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/ads/ad_adapter_registry.h"
#include "game/ads/ad_listeners.h"
#include "game/ads/composite_ad_adapter.h"
#include "game/config/i_game_config.h"
#include "game/tracking/event_tracker.h"
#include "game/util/json_fields.h"

#include <climits>
#include <cmath>
#include <exception>

namespace {

// The show counts are lifetime counts: they stop at the largest stored int.
constexpr KeyValueStore::IntRange kLifetimeCount {0, INT_MAX};

// The full-screen formats are asked for in portrait at the reference size.
constexpr int kInterstitialWidth = 1080;
constexpr int kInterstitialHeight = 1920;

/// The switches of a record, copied: the record itself may be replaced by a later parse.
class SwitchSnapshot final : public IGameConfig {
public:
    // Reads each getter once and keeps the values, so the source may change or go away after
    // InitAd returns. A switch added to IGameConfig needs its getter, its field and its
    // initialiser here.
    explicit SwitchSnapshot(const IGameConfig& config)
        : userLabel(config.getUserLabel())
        , labelRatio(config.getLabelRatio())
        , adLoadInterval(config.getAdLoadInterval())
        , preloadAdBeforeShow(config.shouldPreloadAdBeforeShow())
        , preloadAdAfterClose(config.shouldPreloadAdAfterClose())
        , preLoadBeforeCheck(config.shouldPreLoadBeforeCheck())
        , openErrorReport(config.shouldOpenErrorReport())
        , openDataTracker(config.shouldOpenDataTracker())
        , openDataTrackerBase(config.shouldOpenDataTrackerBase())
        , openThinkingDataTracker(config.shouldOpenThinkingDataTracker())
        , openADManualLoad(config.shouldOpenADManualLoad())
        , showAtadInfoParameters(config.getShowAtadInfoParameters())
        , atadInfoParameters(config.getAtadInfoParameters())
    {
    }

    [[nodiscard]] std::string getUserLabel() const override { return userLabel; }
    [[nodiscard]] int getLabelRatio() const override { return labelRatio; }
    [[nodiscard]] int getAdLoadInterval() const override { return adLoadInterval; }
    [[nodiscard]] bool shouldPreloadAdBeforeShow() const override { return preloadAdBeforeShow; }
    [[nodiscard]] bool shouldPreloadAdAfterClose() const override { return preloadAdAfterClose; }
    [[nodiscard]] bool shouldPreLoadBeforeCheck() const override { return preLoadBeforeCheck; }
    [[nodiscard]] bool shouldOpenErrorReport() const override { return openErrorReport; }
    [[nodiscard]] bool shouldOpenDataTracker() const override { return openDataTracker; }
    [[nodiscard]] bool shouldOpenDataTrackerBase() const override { return openDataTrackerBase; }
    [[nodiscard]] bool shouldOpenThinkingDataTracker() const override { return openThinkingDataTracker; }
    [[nodiscard]] bool shouldOpenADManualLoad() const override { return openADManualLoad; }
    [[nodiscard]] bool getShowAtadInfoParameters() const override { return showAtadInfoParameters; }
    [[nodiscard]] std::vector<std::string> getAtadInfoParameters() const override { return atadInfoParameters; }

private:
    std::string userLabel;
    int labelRatio;
    int adLoadInterval;
    bool preloadAdBeforeShow;
    bool preloadAdAfterClose;
    bool preLoadBeforeCheck;
    bool openErrorReport;
    bool openDataTracker;
    bool openDataTrackerBase;
    bool openThinkingDataTracker;
    bool openADManualLoad;
    bool showAtadInfoParameters;
    std::vector<std::string> atadInfoParameters;
};

// The words are also sent as the canShow property of the readiness events, so another spelling
// would change the reported values.
std::string_view TrueFalse(bool value) { return value ? "True" : "False"; }

} // namespace

// Scales the rectangle's centre to pixels and flips y, as the canvas counts down and the result
// counts up. On a 1080x1920 canvas and a 540x960 screen both scales are 0.5: a rectangle at (100,
// 200) sized 400x300 has its centre at (300, 350), which becomes (150, 960 - 175 = 785) with size
// 200x150.
NativeArea NativeArea::FromCanvas(const Rect& canvasRect, Vec2 canvasSize, Vec2 screenSize)
{
    // A canvas side of zero or less gives a scale of 1 rather than a division by zero.
    const float scaleX = canvasSize.x > 0 ? screenSize.x / canvasSize.x : 1;
    const float scaleY = canvasSize.y > 0 ? screenSize.y / canvasSize.y : 1;
    const Vec2 centre {canvasRect.x + canvasRect.width / 2, canvasRect.y + canvasRect.height / 2};
    return NativeArea {{centre.x * scaleX, screenSize.y - centre.y * scaleY},
        {canvasRect.width * scaleX, canvasRect.height * scaleY}};
}

// The parameter is moved from in the first initialiser, so the later ones must read
// this->services. That works because the services member is declared ahead of reenter and
// preloads.
AdManager::AdManager(Services services)
    : services(std::move(services))
    , reenter(this->services.focusChanges)
    , preloads(this->services.routines)
{
}

// Defaulted here because the header only forward-declares CompositeAdAdapter, and destroying its
// unique_ptr needs the full type.
AdManager::~AdManager() = default;

// The published record wins over the snapshot taken by InitAd. The result is null when nothing is
// published and the ads have not started, so callers test it before use.
std::shared_ptr<const IGameConfig> AdManager::Switches() const
{
    if (services.currentConfig) {
        if (auto current = services.currentConfig())
            return current;
    }
    return gameConfig;
}

void AdManager::PreProcess()
{
    // Once the chain runs, firstAdConfig belongs to the config it started with; reading the store
    // again would overwrite it.
    if (adAdapterInstance)
        return;
    firstAdConfig = LoadSavedAdConfig();
    // The action must be set before this call to have any effect. isFirstShowSplash is left as it
    // is, so InitAd can still ask the chain for its own splash.
    if (firstAdConfig && !isFirstShowSplash && firstAdConfig->enableSplash && preSplashAction)
        preSplashAction(firstAdConfig->splashID);
}

void AdManager::InitAd(const std::vector<AdConfig>& adConfigs, const IGameConfig& config)
{
    if (adAdapterInstance) {
        Log::Warning("ads: already started; the ad entries of a later config are not applied");
        return;
    }
    // Set before any step below can ask Switches(), which falls back on this copy.
    gameConfig = std::make_shared<SwitchSnapshot>(config);
    auto composite = std::make_unique<CompositeAdAdapter>();
    composite->init(adConfigs, services.registry);
    if (adConfigs.empty()) {
        // Nothing to remember: the saved entry of an earlier launch keeps serving the early splash.
        Log::Warning("ads: started with no ad entries; no ad will be ready");
    } else {
        // Only the first entry decides about the splash and the re-enter ad, both below and at the
        // next launch.
        firstAdConfig = adConfigs.front();
        SaveConfig(*firstAdConfig);
    }
    // Must come after init and before the calls below: showBannerAd, showSplash and DoPreload
    // reach no adapter while this is null. If init throws, the manager still counts as not
    // started.
    adAdapterInstance = std::move(composite);
    // The flag starts out true, so the banner appears at start unless hideBanner was called
    // earlier.
    if (needShowBanner)
        showBannerAd();
    // firstAdConfig may still hold the entry PreProcess loaded, so the list is tested too: a saved
    // entry must not drive the splash of a chain without entries.
    if (firstAdConfig && !adConfigs.empty() && firstAdConfig->enableSplash) {
        if (!isFirstShowSplash)
            showSplash();
        if (firstAdConfig->enableReenterAd) {
            // The lambda holds a weak pointer, because a shared one would itself keep the token
            // from expiring once the manager is gone.
            std::weak_ptr<int> token = alive;
            reenter.SetStateListener(std::make_unique<SplashApplicationStateListener>(services.dispatcher, [this, token] {
                if (!token.expired())
                    showSplash();
            }));
        }
    }
    // Each call adds another loop; the early return at the top of InitAd keeps this pair from
    // being started twice.
    preloadInterstitialAd();
    preloadRewardAd();
}

// The key is cleared on a copy, so the caller's entry, such as firstAdConfig in InitAd, keeps its
// own.
void AdManager::SaveConfig(const AdConfig& config)
{
    // The next launch needs the splash settings and the app id from it, never the app's key.
    AdConfig saved = config;
    saved.appKey.clear();
    services.store.SetString(kSavedConfigKey, JsonFieldWriter::Write(saved).dump());
}

// Reads back what SaveConfig wrote. Empty text quietly gives nullopt; text that cannot be parsed
// or read gives nullopt with a log entry, so a damaged store does not stop the launch.
std::optional<AdConfig> AdManager::LoadSavedAdConfig() const
{
    const std::string text = services.store.GetString(kSavedConfigKey);
    if (text.empty())
        return std::nullopt;
    try {
        const nlohmann::json document = nlohmann::json::parse(text);
        // An array or a bare number is valid JSON but has no named fields; throwing sends it down
        // the same logged path as a parse error.
        if (!document.is_object())
            throw std::runtime_error("not a JSON object");
        AdConfig config;
        JsonFieldReader reader(document, std::string(kSavedConfigKey));
        AdConfig::Fields(config, reader);
        return config;
    } catch (const std::exception& error) {
        Log::Error("解析本地广告配置出错{}", error.what());
        return std::nullopt;
    }
}

void AdManager::preloadInterstitialAd() { preloads.Start(PreloadLoop(Format::Interstitial)); }

void AdManager::preloadRewardAd() { preloads.Start(PreloadLoop(Format::Reward)); }

// Preloads at once on each round, then waits for the configured interval. With an interval of 30
// it preloads, waits 30 and preloads again. An interval of zero or less, or no switches, ends the
// loop after that preload, and a later positive interval does not revive it: the format's preload
// method has to be called again.
Routine AdManager::PreloadLoop(Format format)
{
    for (;;) {
        Log::Info(format == Format::Interstitial ? "preload Interstitial video!" : "preload reward video!");
        DoPreload(format, false);
        // Read inside the loop so that an interval from a newer record applies from the next wait
        // on.
        const auto switches = Switches();
        const int interval = switches ? switches->getAdLoadInterval() : 0;
        if (interval <= 0)
            co_return;
        Wait next(interval);
        co_await next;
    }
}

// Shared by the loops, the manual preload, the shows and the readiness checks. The listener has no
// handlers set, so it serves only to log the outcome.
void AdManager::DoPreload(Format format, bool isIgnoreReady)
{
    if (!adAdapterInstance)
        return;
    auto listener = std::make_shared<AdLoadListener>();
    if (format == Format::Interstitial) {
        if (isIgnoreReady)
            Log::Info("doPreloadInterstitial isIgnoreReady");
        adAdapterInstance->preloadInterstitialAd(kInterstitialWidth, kInterstitialHeight, true, listener, isIgnoreReady);
    } else {
        if (isIgnoreReady)
            Log::Info("doPreloadReward isIgnoreReady");
        adAdapterInstance->preloadRewardVideoAd(true, listener, isIgnoreReady);
    }
}

void AdManager::preloadAd(bool ignoreReady)
{
    const auto switches = Switches();
    if (!adAdapterInstance || !switches || !switches->shouldOpenADManualLoad())
        return;
    // Both formats share one try block, so a failure in the rewarded preload also skips the
    // interstitial one.
    try {
        DoPreload(Format::Reward, ignoreReady);
        DoPreload(Format::Interstitial, ignoreReady);
    } catch (const std::exception& error) {
        Log::Error("ads: manual preload failed: {}", error.what());
    }
}

// Changes the caller's listener in place: each of the two handlers is moved into a lambda that
// runs it first and then preloads. Both are wrapped because a show can end in a close or in a
// dismissal.
void AdManager::WrapPreloadAfterClose(AdShowListener& listener, Format format)
{
    std::weak_ptr<int> token = alive;
    const auto wrap = [this, token, format](TTListenerParams1 previous) {
        return [this, token, format, previous = std::move(previous)](std::string_view codeID) {
            // Handlers are optional, and calling an empty std::function would throw.
            if (previous) {
                // Whatever the handler throws is logged and stopped here, so the preload below
                // still runs.
                try {
                    previous(codeID);
                } catch (const std::exception& error) {
                    Log::Error("ads: a close handler failed: {}", error.what());
                } catch (...) {
                    Log::Error("ads: a close handler failed");
                }
            }
            // Tested after the handler has run, since the handler itself may have led to the
            // manager's destruction.
            if (!token.expired())
                DoPreload(format, false);
        };
    };
    listener.onCloseListener = wrap(std::move(listener.onCloseListener));
    listener.onDissmissListener = wrap(std::move(listener.onDissmissListener));
}

void AdManager::CountShow(std::string_view key) { services.store.AddInt(key, 1, kLifetimeCount); }

void AdManager::ShowInterstitialWithKey(std::shared_ptr<AdShowListener> listener, std::string_view position)
{
    const auto switches = Switches();
    if (switches && switches->shouldPreloadAdBeforeShow()) {
        DoPreload(Format::Interstitial, false);
        DoPreload(Format::Reward, false);
    }
    // The adapter gets a listener even when the caller gave none, so the events of the show are
    // still logged.
    if (!listener)
        listener = std::make_shared<AdShowListener>();
    const bool afterClose = switches && switches->shouldPreloadAdAfterClose();
    Log::Info("shouldPreloadAfterClose:{}", TrueFalse(afterClose));
    if (afterClose) {
        Log::Info("preload after close!");
        WrapPreloadAfterClose(*listener, Format::Interstitial);
    }
    services.tracker.trackEvent("Interstitial_RequestShow", {});
    if (adAdapterInstance)
        adAdapterInstance->showInterstitialAd(std::move(listener), position);
    // Runs with or without an adapter, so the number stands for show requests.
    CountShow(kInterstitialShowCountKey);
}

// Follows the interstitial path, except that a missing listener is created only when the preload
// after close needs one to wrap; otherwise null is passed on to the adapter.
void AdManager::ShowRewardBasedVideoWithKey(std::shared_ptr<AdShowListener> listener, std::string_view position)
{
    const auto switches = Switches();
    if (switches && switches->shouldPreloadAdBeforeShow()) {
        DoPreload(Format::Interstitial, false);
        DoPreload(Format::Reward, false);
    }
    const bool afterClose = switches && switches->shouldPreloadAdAfterClose();
    Log::Info("shouldPreloadAfterClose:{}", TrueFalse(afterClose));
    if (afterClose) {
        if (!listener)
            listener = std::make_shared<AdShowListener>();
        WrapPreloadAfterClose(*listener, Format::Reward);
    }
    services.tracker.trackEvent("RewardVideo_ReqeustShow", {});
    if (adAdapterInstance)
        adAdapterInstance->showRewardVideo(std::move(listener), position);
    CountShow(kRewardShowCountKey);
}

bool AdManager::canShowRewardAd(bool trackingEvent)
{
    if (!adAdapterInstance)
        return false;
    const bool answer = adAdapterInstance->canShowRewardAd();
    // Counts how many checks in a row gave the same answer. The answers no, no, yes, yes give 1,
    // 2, 1, 2. Checks without tracking count too, so the next reported number includes them;
    // checks before the start do not.
    rewardShowCount = answer == isLastRewardCanShow ? rewardShowCount + 1 : 1;
    isLastRewardCanShow = answer;
    if (!trackingEvent)
        return answer;
    const auto switches = Switches();
    // The answer was taken before this preload and is returned unchanged; the preload can only
    // help a later check.
    if (switches && switches->shouldPreLoadBeforeCheck() && !answer)
        DoPreload(Format::Reward, false);
    services.tracker.trackEvent(
        "CanShowReward", {{"canShow", std::string(TrueFalse(answer))}, {"numCount", std::to_string(rewardShowCount)}});
    return answer;
}

// Counts runs of equal answers as the rewarded check does, but reports every check made once the
// chain exists.
bool AdManager::canShowInterstitialAd()
{
    if (!adAdapterInstance)
        return false;
    const bool answer = adAdapterInstance->canShowInterstitialAd();
    interstitialShowCount = answer == isLastInterstitialCanShow ? interstitialShowCount + 1 : 1;
    isLastInterstitialCanShow = answer;
    services.tracker.trackEvent("CanShowInterstitial",
        {{"canShow", std::string(TrueFalse(answer))}, {"numCount", std::to_string(interstitialShowCount)}});
    const auto switches = Switches();
    if (switches && switches->shouldPreLoadBeforeCheck() && !answer)
        DoPreload(Format::Interstitial, false);
    return answer;
}

void AdManager::showBannerAd()
{
    // Stored even without an adapter, because InitAd reads it to decide whether to show the banner
    // at start.
    needShowBanner = true;
    if (adAdapterInstance)
        adAdapterInstance->showBannerAd(0, 0, false, std::make_shared<AdShowListener>());
}

void AdManager::hideBanner()
{
    // Also cancels a banner still waiting for InitAd.
    needShowBanner = false;
    if (adAdapterInstance)
        adAdapterInstance->hideBanner();
}

void AdManager::showNative(NativeArea area, int bound, int style, std::string_view position)
{
    // Stored before the adapter is looked at, so showLastNative can repeat a request made before
    // the start.
    lastNative = NativeRequest {area, bound, style, std::string(position)};
    isShowingNative = true;
    const Vec2 screen = services.screenSize ? services.screenSize() : Vec2 {kCanvasWidth, kCanvasHeight};
    const Vec2 p = area.centre;
    // A centre off the screen is only logged; the request still goes to the adapter.
    if (std::fabs(p.x) > screen.x || std::fabs(p.y) > screen.y)
        Log::Error("原生的播放位置可能有误！请及时修复");
    const int width = static_cast<int>(std::floor(area.size.x));
    const int height = static_cast<int>(std::floor(area.size.y));
    // Turns a centre counted from the bottom into a top-left corner counted from the top. On a
    // 1080x1920 screen, a centre of (540, 1000) with size 600x400 gives top 1920 - 1000 - 200 =
    // 720 and left 540 - 300 = 240.
    const int top = static_cast<int>(std::floor(screen.y - p.y - height / 2));
    const int left = static_cast<int>(std::floor(p.x - width / 2));
    Log::Info(">>>>>top{}>>>>>left{}>>>>>width{}>>>>>height{}\n>>>>>screenPos({}, {})", top, left, width, height, p.x, p.y);
    if (adAdapterInstance) {
        adAdapterInstance->showNative(static_cast<float>(left + bound), static_cast<float>(top + bound),
            static_cast<float>(width - bound), static_cast<float>(height - bound), position);
    }
}

void AdManager::showNative(const Rect& canvasRect, int bound, int style, std::string_view position)
{
    // Without a screen size callback the canvas size stands in, which makes both scales 1. The
    // other overload remembers the converted pixels, not the canvas rectangle.
    const Vec2 screen = services.screenSize ? services.screenSize() : Vec2 {kCanvasWidth, kCanvasHeight};
    showNative(NativeArea::FromCanvas(canvasRect, {kCanvasWidth, kCanvasHeight}, screen), bound, style, position);
}

void AdManager::showLastNative()
{
    if (!lastNative)
        return;
    // The copy is needed: showNative replaces lastNative while still using position, which would
    // otherwise be a view into the string being replaced.
    const NativeRequest request = *lastNative;
    showNative(request.area, request.bound, request.style, request.position);
}

void AdManager::hideNative()
{
    // lastNative is kept, so showLastNative can bring the block back.
    isShowingNative = false;
    if (adAdapterInstance)
        adAdapterInstance->hideNative();
}

void AdManager::showSplash()
{
    // PreProcess and InitAd test this flag before asking for a splash; the re-enter listener does
    // not, so each return it reports can ask again.
    isFirstShowSplash = true;
    if (adAdapterInstance)
        adAdapterInstance->showSplash();
}
