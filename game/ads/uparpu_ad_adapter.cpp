/*
 * Runs reward, interstitial, banner, native and splash ads through the mediation SDK and reports
 * what happens to them to tracking and analytics. Requests go straight to the SDK, while its
 * listener callbacks come back through the dispatcher, so adapter state changes on the main thread
 * and is dropped once the adapter's token has expired. Loads start only after the SDK reports a
 * successful start, which also triggers the first reward, interstitial and banner loads. Each
 * full-screen format keeps a busy mark from load request to result, plus one show listener that is
 * released when the show closes. The reward is decided at close, from what arrived during the
 * whole show.
 */
#include "game/ads/uparpu_ad_adapter.h"

#include "engine/core/clock.h"
#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/platform/analytics_sdk.h"
#include "game/ads/ad_listeners.h"
#include "game/tracking/data_tracking_manager.h"
#include "game/util/game_utils.h"

#include <array>

namespace {

using Parameters = EventTracker::Parameters;

// The banner is loaded at 80 % of the screen's width and shown at 85 %, at the 320 x 50 shape.
constexpr double kBannerLoadWidth = 0.8;
constexpr double kBannerShowWidth = 0.85;

std::string_view TrueFalse(bool value) { return value ? "True" : "False"; }

} // namespace

/// What the SDK's listeners share: they may be called on any thread and hold nothing of the
/// game; each hands its call to the adapter on the main thread, while the adapter lives.
class UparpuAdAdapter::CallbackBase {
public:
    // Takes only a weak reference to the adapter's token, so an SDK that still holds this callback
    // object cannot keep the token alive after the adapter is destroyed.
    CallbackBase(UparpuAdAdapter& adapter, MainThreadDispatcher& dispatcher)
        : adapter(&adapter)
        , alive(adapter.alive)
        , dispatcher(dispatcher)
    {
    }

protected:
    // Turns an SDK call on any thread into work on the main thread. The calls of one listener go
    // through the same dispatcher, and each handler receives the adapter as an argument instead of
    // reaching it by itself.
    void Post(std::function<void(UparpuAdAdapter&)> work)
    {
        // The members are copied into the lambda instead of capturing this, because the callback
        // object may be released before the queued work runs. The token is tested when the work
        // runs, not when it is queued, so an adapter destroyed in between is never touched.
        dispatcher.Enqueue([target = adapter, token = alive, work = std::move(work)] {
            if (!token.expired())
                work(*target);
        });
    }

private:
    UparpuAdAdapter* adapter; // reached only while the token lives, on the main thread
    std::weak_ptr<int> alive;
    MainThreadDispatcher& dispatcher;
};

/// The result of the SDK's start.
class UparpuAdAdapter::InitListener final : public CallbackBase, public MediationSdk::InitListener {
public:
    using CallbackBase::CallbackBase;

    void onSuccess() override
    {
        Post([](UparpuAdAdapter& to) {
            Log::Info("Uparpu Init Success!");
            // Must be set before the loads below, since Preload returns at once while it is false.
            to.initialized = true;
            // The loads asked for while the start was under way.
            to.Preload(Kind::Reward, std::make_shared<AdLoadListener>(), false);
            to.Preload(Kind::Interstitial, std::make_shared<AdLoadListener>(), false);
            // The reward and interstitial loads check their own enable flags inside Preload.
            // loadBannerAd has no such check, so the flag is tested here.
            if (to._adConfig.enableBanner)
                to.loadBannerAd();
        });
    }
    void onFail(const std::string& message) override
    {
        Post([message](UparpuAdAdapter& to) {
            Log::Error("Uparpu Init Fail! {}", message);
            to.initialized = false;
        });
    }
};

// Forwards the reward video's events to the adapter. Lambdas that need the unit id, message or
// impression info capture them by value, because the SDK's references need not outlive the call
// while the work runs later.
class UparpuAdAdapter::UparpuRewardCallback final : public CallbackBase, public MediationSdk::RewardListener {
public:
    using CallbackBase::CallbackBase;

    void onRewardedVideoAdLoaded(const std::string&) override
    {
        Post([](UparpuAdAdapter& to) { to.OnRewardLoaded(); });
    }
    void onRewardedVideoAdLoadFail(const std::string& unitId, int code, const std::string& message) override
    {
        Post([=](UparpuAdAdapter& to) { to.OnRewardLoadFail(unitId, code, message); });
    }
    void onRewardedVideoAdPlayStart(const std::string& unitId, const AdImpressionInfo& info) override
    {
        Post([=](UparpuAdAdapter& to) { to.OnRewardPlayStart(unitId, info); });
    }
    void onRewardedVideoAdPlayEnd(const std::string& unitId, const AdImpressionInfo&) override
    {
        Post([unitId](UparpuAdAdapter&) { Log::Info("UparpuRewardCallback onRewardedVideoAdPlayEnd {}", unitId); });
    }
    void onRewardedVideoAdPlayFail(const std::string& unitId, int code, const std::string& message) override
    {
        Post([=](UparpuAdAdapter& to) { to.OnRewardPlayFail(unitId, code, message); });
    }
    void onRewardedVideoAdPlayClicked(const std::string&, const AdImpressionInfo& info) override
    {
        Post([=](UparpuAdAdapter& to) { to.OnRewardClicked(info); });
    }
    void onReward(const std::string&, const AdImpressionInfo&) override
    {
        // Only notes that the reward was earned. Nothing is handed out here: OnRewardClosed
        // combines this flag with the close event and then picks the listener's handler.
        Post([](UparpuAdAdapter& to) {
            Log::Info("UparpuRewardCallback onReward");
            to.isRewarded = true;
        });
    }
    void onRewardedVideoAdPlayClosed(const std::string& unitId, bool isReward, const AdImpressionInfo& info) override
    {
        // A close from the network configured as always rewarded counts as rewarded even if the
        // SDK says otherwise: isReward false with a matching network_firm_id passes true on. The
        // log line shows the SDK's own value, before this rule is applied.
        Post([=](UparpuAdAdapter& to) {
            Log::Info("UparpuRewardCallback onRewardedVideoAdPlayClosed isReward:{}", TrueFalse(isReward));
            to.OnRewardClosed(unitId, isReward || info.network_firm_id == to.services.alwaysRewardedNetwork);
        });
    }
};

class UparpuAdAdapter::UparpuInterstitialCallback final : public CallbackBase,
                                                          public MediationSdk::InterstitialListener {
public:
    using CallbackBase::CallbackBase;

    void onInterstitialAdLoad(const std::string& unitId) override
    {
        Post([unitId](UparpuAdAdapter& to) { to.OnInterstitialLoaded(unitId); });
    }
    void onInterstitialAdLoadFail(const std::string& unitId, int code, const std::string& message) override
    {
        Post([=](UparpuAdAdapter& to) { to.OnInterstitialLoadFail(unitId, code, message); });
    }
    void onInterstitialAdShow(const std::string& unitId, const AdImpressionInfo& info) override
    {
        Post([=](UparpuAdAdapter& to) { to.OnInterstitialShow(unitId, info); });
    }
    void onInterstitialAdFailedToShow(const std::string& unitId) override
    {
        Post([unitId](UparpuAdAdapter& to) {
            Log::Info("UparpuInterstitialCallback onInterstitialAdFailedToShow unitID:{}", unitId);
            // Busy is cleared and the listener moved out before onError runs, so a handler that
            // asks for another interstitial starts from a clean state and its new listener is not
            // overwritten afterwards.
            to.interstitial.ClearBusy();
            // Whoever asked for the ad waits for it to end: it ends here, without being seen.
            if (const std::shared_ptr<AdShowListener> listener = std::move(to.interstitialShowListener))
                listener->onError(unitId, "failed to show");
        });
    }
    void onInterstitialAdClose(const std::string& unitId, const AdImpressionInfo&) override
    {
        Post([unitId](UparpuAdAdapter& to) { to.OnInterstitialClose(unitId); });
    }
    void onInterstitialAdClick(const std::string&, const AdImpressionInfo& info) override
    {
        Post([info](UparpuAdAdapter& to) {
            Log::Info("UparpuInterstitialCallback onInterstitialAdClick");
            to.TrackAd("Uparpu_Interstitial_Click", to.lastInterstitialPosition, info);
        });
    }
};

class UparpuAdAdapter::UparpuBannerCallback final : public CallbackBase, public MediationSdk::BannerListener {
public:
    using CallbackBase::CallbackBase;

    void onAdLoad(const std::string&) override
    {
        Post([](UparpuAdAdapter& to) { to.OnBannerLoaded(); });
    }
    void onAdLoadFail(const std::string& unitId, int code, const std::string& message) override
    {
        // A failed banner load leaves bannerLoaded as it was. If no banner has loaded yet, the
        // next showBannerAd call asks for one again; there is no retry from here.
        Post([=](UparpuAdAdapter&) {
            Log::Info("UparpuBannerCallback onAdLoadFail unitID:{} {} {}", unitId, code, message);
        });
    }
    void onAdImpress(const std::string&, const AdImpressionInfo& info) override
    {
        Post([info](UparpuAdAdapter& to) {
            to.TrackAd("Uparpu_Banner_Show", kBannerPosition, info);
            Log::Info("UparpuBannerCallback onAdImpress");
        });
    }
    void onAdClick(const std::string&, const AdImpressionInfo& info) override
    {
        Post([info](UparpuAdAdapter& to) {
            to.TrackAd("Uparpu_Banner_Click", kBannerPosition, info);
            Log::Info("UparpuBannerCallback onAdClick");
        });
    }
};

UparpuAdAdapter::UparpuAdAdapter(Services services)
    : services(std::move(services))
{
}

UparpuAdAdapter::~UparpuAdAdapter()
{
    // Goes first: work already queued in the dispatcher then finds the token expired and is
    // dropped, which unsetting the listeners alone would not achieve. It also covers the start
    // listener, which is not unset below.
    alive.reset();
    // The SDK outlives the adapters: it must not keep calling ours.
    services.sdk.SetRewardListener(nullptr);
    services.sdk.SetInterstitialListener(nullptr);
    services.sdk.SetBannerListener(nullptr);
}

// Uses nothing but its arguments, so a splash does not depend on the state or configuration of an
// adapter.
void UparpuAdAdapter::showSplash(MediationSdk& sdk, const std::string& splashID)
{
    Log::Info("Uparpu showSplash splashID:{}", splashID);
    sdk.ShowSplash(splashID);
}

double UparpuAdAdapter::Now() const { return services.clock.RealTime(); }

// Stores the configuration, creates the listeners and starts the SDK. It returns before the
// outcome is known: initialized turns true only in the work posted by InitListener, and until then
// Preload does nothing and showBannerAd only remembers the request.
void UparpuAdAdapter::init(const std::string& appID, const std::string& appKey, const AdConfig& config)
{
    // Kept as a copy because later loads, shows and callbacks read the unit ids and flags from it,
    // long after the caller's reference may be gone.
    _adConfig = config;
    _rewardCallback = std::make_shared<UparpuRewardCallback>(*this, services.dispatcher);
    _interstitialCallback = std::make_shared<UparpuInterstitialCallback>(*this, services.dispatcher);
    _bannerCallback = std::make_shared<UparpuBannerCallback>(*this, services.dispatcher);
    services.sdk.SetCustomMap({{"channel", services.channelId}});
    services.sdk.Start(appID, appKey, std::make_shared<InitListener>(*this, services.dispatcher));
    if (config.debug)
        services.sdk.SetDebugLog(true);
    services.sdk.SetRewardListener(_rewardCallback);
    services.sdk.SetInterstitialListener(_interstitialCallback);
    services.sdk.SetBannerListener(_bannerCallback);
    // The readiness answer is only logged. showNative does not depend on it and makes its own
    // load-and-show request.
    if (config.enableNative) {
        services.sdk.InitNative(config.nativeID);
        services.sdk.IsNativeReady([this](bool ready) {
            OnMain([ready] { Log::Info("Uparpu native ready:{}", TrueFalse(ready)); });
        });
    }
}

// The same guard as CallbackBase::Post, for SDK answers that arrive through a plain function
// instead of a listener object. The token is taken when the work is queued and checked when it
// runs.
void UparpuAdAdapter::OnMain(std::function<void()> work)
{
    std::weak_ptr<int> token = alive;
    services.dispatcher.Enqueue([token, work = std::move(work)] {
        if (!token.expired())
            work();
    });
}

// Sends the wanted size as text. On a screen 1080 pixels wide the width is 1080 * 0.8 = 864 and
// the height 864 * 50 / 320 = 135, giving "864x135". The multiplication has to come first, because
// 50 / 320 is 0 in integer arithmetic.
void UparpuAdAdapter::loadBannerAd()
{
    const Vec2 screen = services.screenSize();
    Log::Info("Show BannerAd screenWidth:{}, screenHeight:{}", screen.x, screen.y);
    const int width = static_cast<int>(screen.x * kBannerLoadWidth);
    const int height = width * 50 / 320;
    services.sdk.LoadBanner(_adConfig.bannerID, {{"banner_ad_size", fmt::format("{}x{}", width, height)}});
}

void UparpuAdAdapter::preloadRewardVideoAd(bool, std::shared_ptr<AdLoadListener> listener, bool isIgnoreReady)
{
    Preload(Kind::Reward, std::move(listener), isIgnoreReady);
}

void UparpuAdAdapter::preloadInterstitialAd(
    int, int, bool, std::shared_ptr<AdLoadListener> listener, bool isIgnoreReady)
{
    Preload(Kind::Interstitial, std::move(listener), isIgnoreReady);
}

// The shared load path for reward and interstitial ads. The gates run in order: started and
// enabled, already ready, load timed out, still busy. Only a request that passes them all replaces
// the stored load listener and reaches the SDK; one stopped earlier leaves its listener uncalled.
void UparpuAdAdapter::Preload(Kind kind, std::shared_ptr<AdLoadListener> listener, bool isIgnoreReady)
{
    const bool isReward = kind == Kind::Reward;
    const char* name = isReward ? "reward" : "interstitial";
    if (!initialized || !(isReward ? _adConfig.enableReward : _adConfig.enableInterstitial))
        return;
    // Sits before the ready and busy gates so that collected failures are sent even when this
    // request ends up loading nothing. Preload is the only place in this code that triggers the
    // report.
    ErrorReport();
    const std::string& unit = isReward ? _adConfig.rewardID : _adConfig.interstitialID;
    const bool ready = isReward ? services.sdk.IsRewardedVideoReady(unit) : services.sdk.IsInterstitialReady(unit);
    // A ready ad stops the load only when neither the caller nor the configuration asks to ignore
    // readiness; either flag alone lets a new load go ahead.
    if (!isIgnoreReady && !_adConfig.isIgnoreReady) {
        if (ready) {
            Log::Info("uparpu {} ad is ready, skip load!", name);
            return;
        }
    } else if (ready) {
        Log::Info("uparpu {} ad is ready, but isIgnoreReady!", name);
    }
    Format& format = isReward ? reward : interstitial;
    // Frees a format whose load result never came, so the check below does not block it for good.
    // With loadTimeout at 0 or less nothing expires, and busy ends only through a callback that
    // clears it.
    if (_adConfig.loadTimeout > 0 && format.BusyTimedOut(Now(), _adConfig.loadTimeout)) {
        Log::Info("uparpu {} load time out, clear busy state!", name);
        format.ClearBusy();
        services.tracking.trackEvent(isReward ? "RewardBusyTimeout" : "InterstitialBusyTimeout", {});
    }
    if (format.busySince && !_adConfig.isIgnoreBusy) {
        Log::Info("uparpu {} ad is busy, skip load!", name);
        return;
    }
    // An absent listener is replaced by an empty one, so there is always an object to carry the
    // error-counting handler installed below.
    if (!listener)
        listener = std::make_shared<AdLoadListener>();
    std::weak_ptr<int> token = alive;
    // The caller's error handler is moved out and wrapped. On failure it runs first, then the
    // error is counted for the report, so callers need not know about the counting.
    TTListenerParams2 previous = std::move(listener->onErrorListener);
    listener->onErrorListener = [this, token, isReward, previous = std::move(previous)](
                                    std::string_view id, std::string_view message) {
        if (previous)
            previous(id, message);
        // The caller may hold the same listener after the adapter is gone. Its own handler has
        // already run by this point, and only the counting, which touches the adapter, is skipped.
        if (token.expired())
            return;
        if (isReward)
            RewardErrorReport(id, message);
        else
            InterstitialErrorReport(id, message);
    };
    (isReward ? rewardLoadListener : interstitialLoadListener) = std::move(listener);
    Log::Info("preload uparpu {} Ad!", isReward ? "reward" : "interstitial");
    // Starts the period that the timeout check above measures. The load and close callbacks end
    // it, as does a failure to play or show.
    format.SetBusy(Now());
    if (isReward) {
        // Forgets a reward left over from an earlier video, so it cannot count for the one being
        // loaded.
        isRewarded = false;
        services.sdk.LoadRewardedVideo(unit, {});
    } else {
        services.sdk.LoadInterstitial(unit, {});
    }
}

// Counts equal failures under one key made of id and message. Three failures of unit "u1" with "no
// fill" give the single entry "u1no fill" with 3; the map starts a new key at 0. Nothing is
// collected while error reports are disabled, and ErrorReport empties the map.
void UparpuAdAdapter::RewardErrorReport(std::string_view id, std::string_view message)
{
    if (_adConfig.enableErrorReport)
        ++rewardErrorDic[std::string(id) + std::string(message)];
}

void UparpuAdAdapter::InterstitialErrorReport(std::string_view id, std::string_view message)
{
    if (_adConfig.enableErrorReport)
        ++interstitialErrorDic[std::string(id) + std::string(message)];
}

// Sends the collected failures at most once per reportInterval seconds. The first report has no
// earlier time to wait for and goes out as soon as there is something to send. With an interval of
// 60, a call exactly 60 seconds later still waits, and the next one after that sends.
void UparpuAdAdapter::ErrorReport()
{
    if (!_adConfig.enableErrorReport)
        return;
    const auto now = services.wall.UtcNow();
    if (lastSendErrorTime && now - *lastSendErrorTime <= std::chrono::seconds(_adConfig.reportInterval))
        return;
    // Sends one event per distinct failure, with the key as parameter name and the count as its
    // value, then empties the map. The time is recorded only when something was sent, so calls
    // with empty maps do not start a new interval.
    const auto flush = [this, now](std::map<std::string, int>& counts, std::string_view eventName) {
        if (counts.empty())
            return;
        lastSendErrorTime = now;
        for (const auto& [key, count] : counts)
            services.tracking.trackEvent(eventName, Parameters {{key, std::to_string(count)}});
        counts.clear();
    };
    // The interval was checked once before both calls, so the time set by the reward report does
    // not hold back the interstitial report in the same pass.
    flush(rewardErrorDic, "RewardError");
    flush(interstitialErrorDic, "InterstitialError");
}

// Asks the SDK afresh on each call instead of remembering load results, so an ad that is no longer
// available is noticed. A disabled format answers false without asking.
bool UparpuAdAdapter::canShowRewardAd()
{
    if (!_adConfig.enableReward)
        return false;
    const bool ready = services.sdk.IsRewardedVideoReady(_adConfig.rewardID);
    Log::Info("Uparpu canShowRewardAd rewardID:{} canShow:{}", _adConfig.rewardID, TrueFalse(ready));
    return ready;
}

bool UparpuAdAdapter::canShowInterstitialAd()
{
    if (!_adConfig.enableInterstitial)
        return false;
    const bool ready = services.sdk.IsInterstitialReady(_adConfig.interstitialID);
    Log::Info("Uparpu canShowInterstitialAd interstitialID:{} canShow:{}", _adConfig.interstitialID, TrueFalse(ready));
    return ready;
}

// If no video is ready it returns without touching the listener, so the caller gets no callback;
// check canShowRewardAd first to tell the cases apart. A null listener is accepted, and a new show
// replaces any listener still held.
void UparpuAdAdapter::showRewardVideo(std::shared_ptr<AdShowListener> listener, std::string_view position)
{
    if (!canShowRewardAd())
        return;
    // The position, the cleared reward flag and the listener must be in place before the SDK is
    // asked to show, because the play, click and close handlers read them.
    lastRewardPosition = std::string(position);
    isRewarded = false;
    rewardShowListener = std::move(listener);
    services.sdk.ShowRewardedVideo(_adConfig.rewardID);
}

// Follows the same rules as showRewardVideo: nothing ready means no callback at all, and the
// position and listener are stored before the SDK is called.
void UparpuAdAdapter::showInterstitialAd(std::shared_ptr<AdShowListener> listener, std::string_view position)
{
    if (!canShowInterstitialAd())
        return;
    lastInterstitialPosition = std::string(position);
    interstitialShowListener = std::move(listener);
    services.sdk.ShowInterstitial(_adConfig.interstitialID);
}

// Size, placement and listener are ignored: the banner goes to the bottom centre at a size
// computed from the screen, and the listener is never called.
void UparpuAdAdapter::showBannerAd(int, int, bool, std::shared_ptr<AdShowListener>)
{
    // Recorded before the checks, so a request made before the SDK has started or the banner has
    // loaded is not lost: OnBannerLoaded sees the flag and calls this method again.
    needShowBanner = true;
    if (!initialized || !_adConfig.enableBanner)
        return;
    if (!bannerLoaded) {
        // A load that found no fill (or no network) is asked for again; the
        // banner shows when it comes.
        loadBannerAd();
        return;
    }
    const Vec2 screen = services.screenSize();
    Log::Info("Show BannerAd screenWidth:{}, screenHeight:{}", screen.x, screen.y);
    const int width = static_cast<int>(screen.x * kBannerShowWidth);
    const int height = width * 50 / 320;
    // Only the first show passes a rectangle; later ones pass just the unit id. On a 1080 x 1920
    // screen the width is 918 and the height 918 * 50 / 320 = 143, so the left edge is (1080 -
    // 918) / 2 = 81 and the top is 1920 - 143 = 1777.
    if (firstShowBanner) {
        firstShowBanner = false;
        services.sdk.ShowBanner(_adConfig.bannerID,
            ScreenRect {static_cast<int>((screen.x - static_cast<float>(width)) * 0.5f),
                static_cast<int>(screen.y - static_cast<float>(height)), width, height});
    } else {
        services.sdk.ShowBanner(_adConfig.bannerID);
    }
}

// Clearing the flag also cancels a show that is still waiting for its load, so a banner arriving
// later stays hidden.
void UparpuAdAdapter::hideBanner()
{
    needShowBanner = false;
    services.sdk.HideBanner(_adConfig.bannerID);
}

// The SDK call gets the sizes first and then y before x, the reverse of this method's own order.
// Fractions are cut off, so 10.9 becomes 10.
void UparpuAdAdapter::showNative(float x, float y, float width, float height, std::string_view position)
{
    services.sdk.LoadNativeAutoShow(static_cast<int>(width), static_cast<int>(height), static_cast<int>(y),
        static_cast<int>(x), std::string(position));
}

void UparpuAdAdapter::hideNative() { services.sdk.DestroyNative(); }

void UparpuAdAdapter::showSplash() { showSplash(services.sdk, _adConfig.splashID); }

// Gives analytics a network name for a firm id: 15 gives "csj", while an unnamed slot such as 20
// and ids outside the table such as -1 or 38 give "NoNetworkName".
std::string UparpuAdAdapter::NetworkName(int networkFirmId)
{
    // Index = firm id; empty entries have no name.
    static constexpr std::array<const char*, 38> kNames {nullptr, "Facebook", "Admob", "Inmobi", "Flurry", "Applovin",
        "mintegral", "Mopub", "ylh", "Chartboost", "Tapjoy", "Ironsource", nullptr, "vungle", "Adcolony", "csj",
        "玩转互联", "oneway", "MobPower", "金山云", nullptr, "Appnext", "bqt", "Nend", "Maio", "StartApp",
        "SuperAwesome", nullptr, "ks", "sigmob", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Ogury",
        "Fyber"};
    // Has to precede the table lookup, because slot 12 is empty there and would give
    // "NoNetworkName".
    if (networkFirmId == 12) // the one network named as the SDK lists it
        return MediationSdk::NetworkDisplayName(networkFirmId);
    // The range tests come before the array access and stop the evaluation, so the table is never
    // read outside its bounds.
    if (networkFirmId < 0 || networkFirmId >= static_cast<int>(kNames.size()) || !kNames[networkFirmId])
        return "NoNetworkName";
    return kNames[networkFirmId];
}

// Sends the placement and the SDK's impression data as two separate parameter sets. Both are
// locals passed by address, so the pointers are good only for the duration of this call.
void UparpuAdAdapter::TrackAd(std::string_view eventName, std::string_view position, const AdImpressionInfo& info)
{
    const Parameters parameters {{"position", std::string(position)}};
    const Parameters atad {{"callbackInfo", info.ToJson()}};
    services.tracking.trackEvent(eventName, &parameters, &atad);
}

// Reports the revenue of one impression, if the configuration allows it. The amount is scaled
// before it is sent as text: 0.5 with a factor of 3 goes out as "1.5".
void UparpuAdAdapter::ReportImpression(std::string_view type, const AdImpressionInfo& info)
{
    if (!_adConfig.trackingRevenue)
        return;
    services.analytics.Call(AnalyticsSdkKind::AdAttribution, "setPayment",
        {std::to_string(GameUtils::CurrentTimeMillis(services.wall)), std::string(type), info.currency,
            fmt::format("{}", info.publisher_revenue * services.revenueFactor)});
}

void UparpuAdAdapter::OnRewardLoaded()
{
    Log::Info("UparpuRewardCallback onRewardedVideoAdLoaded");
    reward.ClearBusy();
}

// Busy ends before the listener hears of the failure, so a handler that asks for another load
// right away is not turned down as busy. The stored listener carries the handler wrapped by
// Preload.
void UparpuAdAdapter::OnRewardLoadFail(const std::string& unitId, int code, const std::string& message)
{
    Log::Info("UparpuRewardCallback onRewardedVideoAdLoadFail {} {}", code, message);
    reward.ClearBusy();
    if (rewardLoadListener)
        rewardLoadListener->onError(unitId, message);
}

void UparpuAdAdapter::OnRewardPlayStart(const std::string& unitId, const AdImpressionInfo& info)
{
    Log::Info("UparpuRewardCallback onRewardedVideoAdPlayStart {}", unitId);
    if (rewardShowListener)
        rewardShowListener->onAdShow(unitId);
    services.analytics.Call(
        AnalyticsSdkKind::AdAttribution, "setAdShow", {NetworkName(info.network_firm_id), info.adsource_id, "1"});
    TrackAd("Uparpu_RewardedVideo_Show", lastRewardPosition, info);
    ReportImpression("RewardedVideo", info);
}

void UparpuAdAdapter::OnRewardPlayFail(const std::string& unitId, int code, const std::string& message)
{
    Log::Info("UparpuRewardCallback onRewardedVideoAdPlayFail {} {}", code, message);
    reward.ClearBusy();
    if (rewardShowListener)
        rewardShowListener->onError(unitId, message);
}

void UparpuAdAdapter::OnRewardClicked(const AdImpressionInfo& info)
{
    services.analytics.Call(
        AnalyticsSdkKind::AdAttribution, "setAdClick", {NetworkName(info.network_firm_id), info.adsource_id});
    Log::Info("UparpuRewardCallback onRewardedVideoAdPlayClicked");
    TrackAd("Uparpu_RewardedVideo_Click", lastRewardPosition, info);
}

// Settles the show. The listener gets onClose if the reward was earned and onDissmiss if not,
// never both.
void UparpuAdAdapter::OnRewardClosed(const std::string& unitId, bool isReward)
{
    reward.ClearBusy();
    // The reward may be announced by onReward during the video or only by the close event, and
    // either is enough: an earlier onReward followed by a close with isReward false still counts
    // as rewarded.
    isRewarded = isRewarded || isReward;
    // The show is over: the listener is let go whichever handler it gets.
    const std::shared_ptr<AdShowListener> listener = std::move(rewardShowListener);
    // Without a listener the method ends here, so no reward event is tracked for such a show
    // either.
    if (!listener)
        return;
    if (isRewarded) {
        // A rewarded video watched to its end: what the operator counts as a completion.
        services.tracking.trackEvent("Uparpu_RewardedVideo_Reward", Parameters {{"position", lastRewardPosition}});
        listener->onClose(unitId);
    } else {
        listener->onDissmiss(unitId);
    }
}

void UparpuAdAdapter::OnInterstitialLoaded(const std::string& unitId)
{
    Log::Info("UparpuInterstitialCallback onInterstitialAdLoad unitID:{}", unitId);
    interstitial.ClearBusy();
}

void UparpuAdAdapter::OnInterstitialLoadFail(const std::string& unitId, int code, const std::string& message)
{
    Log::Info("UparpuInterstitialCallback onInterstitialAdLoadFail {} {}", code, message);
    interstitial.ClearBusy();
    if (interstitialLoadListener)
        interstitialLoadListener->onError(unitId, message);
}

void UparpuAdAdapter::OnInterstitialShow(const std::string& unitId, const AdImpressionInfo& info)
{
    Log::Info("UparpuInterstitialCallback onInterstitialAdShow {}", unitId);
    TrackAd("Uparpu_Interstitial_Show", lastInterstitialPosition, info);
    ReportImpression("Interstitial", info);
    if (interstitialShowListener)
        interstitialShowListener->onAdShow(unitId);
}

// As with the reward video, the listener is moved into a local before it is called, which keeps it
// alive during the call and leaves the member free for a show started from inside the handler.
void UparpuAdAdapter::OnInterstitialClose(const std::string& unitId)
{
    Log::Info("UparpuInterstitialCallback onInterstitialAdClose {}", unitId);
    interstitial.ClearBusy();
    const std::shared_ptr<AdShowListener> listener = std::move(interstitialShowListener);
    if (listener)
        listener->onClose(unitId);
}

void UparpuAdAdapter::OnBannerLoaded()
{
    Log::Info("UparpuBannerCallback onAdLoad");
    // Must be set before showBannerAd is called, which would otherwise request another load
    // instead of showing the banner. The zeros and the null passed there are arguments it ignores.
    bannerLoaded = true;
    if (needShowBanner)
        showBannerAd(0, 0, false, nullptr);
}
