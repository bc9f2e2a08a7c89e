#pragma once

#include "engine/core/random.h"
#include "engine/core/result.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class GameClock;
class HttpClient;

/// What an ad network reports with an impression or a click: who served it, from which rank
/// of the placement's waterfall, what it earned and the custom values the app set for its
/// requests. The revenue is the eCPM the ad server served the ad with. Every field is always
/// there, as a real network sends them (analytics reads them in a fixed order and stops at
/// the first one missing).
struct AdImpressionInfo {
    int network_firm_id = 0;
    std::string adsource_id;
    int adsource_index = 0; // rank of the source in the placement's waterfall, from 0
    double adsource_price = 0;
    int adsource_isheaderbidding = 0;
    std::string id; // of this impression
    double publisher_revenue = 0;
    std::string currency = "CNY";
    std::string country = "CN";
    std::string adunit_id;
    std::string adunit_format;
    std::string precision = "estimated"; // the network's revenue is an estimate, not a bid
    std::string network_type = "Network";
    std::string network_placement_id;
    int ecpm_level = 0;
    int segment_id = 0;
    std::string scenario_id;
    std::string scenario_reward_name;
    int scenario_reward_number = 0;
    std::string placement_reward_name;
    int placement_reward_number = 0;
    std::string sub_channel;
    std::string channel;
    std::map<std::string, std::string> custom_rule; // the custom map the requests were made with
    /// For whoever draws the ad: the network's own display name and the product advertised.
    std::string networkName;
    std::string product;
    std::string slogan;
    int artIndex = 0; // picks one of the ad's looks
    std::filesystem::path imagePath; // the creative's picture on this device; empty when none

    /// Every field by name, as the analytics layer reads it.
    [[nodiscard]] std::string ToJson() const;
};

/// How one placement of the simulated network behaves, so a test (or the settings) can make
/// it fail in each way a real network does. Text form, clauses separated by ';':
/// "load=ok" | "load=fail:<code>:<message>" | "load=silent" (never calls back),
/// "reward=yes" | "reward=no" (the video ends without a reward), "show=ok" | "show=fail",
/// "thread=main" | "thread=other" (callbacks come from another thread), "firm=<id>".
struct PlacementScript {
    enum class Load { Succeed, Fail, Silent };
    Load load = Load::Succeed;
    int failCode = 0;
    std::string failMessage;
    bool rewarded = true;
    bool failToShow = false;
    bool otherThread = false;
    std::optional<int> networkFirmId; // drawn from the SDK's networks when absent

    [[nodiscard]] static Result<PlacementScript> Parse(std::string_view text);
};

/// Pixel rectangle on the screen, from its top-left corner.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

/// A simulated ad-mediation SDK that behaves like a real one: started with an app id and key
/// (which it checks against the account it was made with; a start can fail), it loads ads
/// per placement from its ad server over HTTP (the reply decides fill, network and eCPM, and
/// names the creative's picture, fetched too), taking at least a delay on the game clock's
/// real time, answers readiness, and shows them. No server, a failed request or no fill is a
/// failed load with its error code; nothing is ever shown that was not served. A full-screen ad is a panel someone draws on top of everything from Showing(): a
/// countdown runs, then the close button appears; closing before the end gives no reward.
/// Banners and native blocks are panels at the rectangles asked for. Callbacks come from the
/// thread Update() runs on, or, where a placement is scripted so, from the SDK's own callback
/// thread (in the order they were sent): listeners must hand them over to their own thread.
class MediationSdk {
public:
    struct Options {
        std::string appId; // the account the simulated network knows
        std::string appKey;
        /// The ad server's "/ads" root ("http://127.0.0.1:8620/ads"); with no client or no URL
        /// every request fails as one without a network does.
        HttpClient* http = nullptr; // borrowed, outlives the SDK
        std::string serverUrl;
        /// Where creatives' pictures are kept once fetched; empty: pictures are not fetched.
        std::filesystem::path creativeDir;
        double requestSeconds = 8; // an ad request (or picture) not answered by then fails
        double loadSeconds = 1.5; // the least a load takes, however fast the server answers
        double rewardedSeconds = 15;
        double interstitialSeconds = 5;
        double splashSeconds = 5;
        std::uint64_t seed = 1;
        /// The script text of a placement not scripted through Script() (empty: none), read
        /// once per placement.
        std::function<std::string(const std::string& unitId)> scriptSetting;
    };

    class InitListener {
    public:
        virtual ~InitListener() = default;
        virtual void onSuccess() = 0;
        virtual void onFail(const std::string& message) = 0;
    };
    class RewardListener {
    public:
        virtual ~RewardListener() = default;
        virtual void onRewardedVideoAdLoaded(const std::string& unitId) = 0;
        virtual void onRewardedVideoAdLoadFail(const std::string& unitId, int code, const std::string& message) = 0;
        virtual void onRewardedVideoAdPlayStart(const std::string& unitId, const AdImpressionInfo& info) = 0;
        virtual void onRewardedVideoAdPlayEnd(const std::string& unitId, const AdImpressionInfo& info) = 0;
        virtual void onRewardedVideoAdPlayFail(const std::string& unitId, int code, const std::string& message) = 0;
        virtual void onRewardedVideoAdPlayClicked(const std::string& unitId, const AdImpressionInfo& info) = 0;
        virtual void onReward(const std::string& unitId, const AdImpressionInfo& info) = 0;
        virtual void onRewardedVideoAdPlayClosed(const std::string& unitId, bool isReward, const AdImpressionInfo& info)
            = 0;
    };
    class InterstitialListener {
    public:
        virtual ~InterstitialListener() = default;
        virtual void onInterstitialAdLoad(const std::string& unitId) = 0;
        virtual void onInterstitialAdLoadFail(const std::string& unitId, int code, const std::string& message) = 0;
        virtual void onInterstitialAdShow(const std::string& unitId, const AdImpressionInfo& info) = 0;
        virtual void onInterstitialAdFailedToShow(const std::string& unitId) = 0;
        virtual void onInterstitialAdClose(const std::string& unitId, const AdImpressionInfo& info) = 0;
        virtual void onInterstitialAdClick(const std::string& unitId, const AdImpressionInfo& info) = 0;
    };
    class BannerListener {
    public:
        virtual ~BannerListener() = default;
        virtual void onAdLoad(const std::string& unitId) = 0;
        virtual void onAdLoadFail(const std::string& unitId, int code, const std::string& message) = 0;
        virtual void onAdImpress(const std::string& unitId, const AdImpressionInfo& info) = 0;
        virtual void onAdClick(const std::string& unitId, const AdImpressionInfo& info) = 0;
    };

    enum class Kind { RewardedVideo, Interstitial, Splash };
    /// The full-screen ad on screen.
    struct FullScreen {
        Kind kind = Kind::RewardedVideo;
        std::string unitId;
        AdImpressionInfo info;
        double secondsLeft = 0;
        bool closable = false; // the countdown has ended
    };
    /// A banner or native block on screen.
    struct Panel {
        std::string unitId;
        ScreenRect rect;
        AdImpressionInfo info;
    };

    /// The name the SDK lists a network under, by firm id.
    [[nodiscard]] static std::string NetworkDisplayName(int networkFirmId);

    MediationSdk(const GameClock& clock, Options options);
    /// Delivers the callbacks still queued for the callback thread, then ends it.
    ~MediationSdk();
    MediationSdk(const MediationSdk&) = delete;
    MediationSdk& operator=(const MediationSdk&) = delete;

    // Set-up.
    void Start(const std::string& appId, const std::string& appKey, std::shared_ptr<InitListener> listener);
    [[nodiscard]] bool Started() const { return started; }
    void SetCustomMap(std::map<std::string, std::string> values) { customMap = std::move(values); }
    [[nodiscard]] const std::map<std::string, std::string>& CustomMap() const { return customMap; }
    void SetDebugLog(bool value) { debugLog = value; }
    // One listener per format; the SDK shares them with whoever set them.
    void SetRewardListener(std::shared_ptr<RewardListener> listener);
    void SetInterstitialListener(std::shared_ptr<InterstitialListener> listener);
    void SetBannerListener(std::shared_ptr<BannerListener> listener);
    /// Scripts a placement; an unscripted one loads, rewards and shows normally.
    void Script(const std::string& unitId, PlacementScript script);

    // Rewarded video and interstitial.
    void LoadRewardedVideo(const std::string& unitId, const std::map<std::string, std::string>& extra);
    [[nodiscard]] bool IsRewardedVideoReady(const std::string& unitId) const;
    void ShowRewardedVideo(const std::string& unitId);
    void LoadInterstitial(const std::string& unitId, const std::map<std::string, std::string>& extra);
    [[nodiscard]] bool IsInterstitialReady(const std::string& unitId) const;
    void ShowInterstitial(const std::string& unitId);
    /// A splash is fetched and shown as soon as it arrives (if within 3 s), for its countdown,
    /// then goes by itself; one that finds no fill (or no network) shows nothing.
    void ShowSplash(const std::string& unitId);

    // Banner: loads at the size of extra's "banner_ad_size" ("864x135").
    void LoadBanner(const std::string& unitId, const std::map<std::string, std::string>& extra);
    void ShowBanner(const std::string& unitId, ScreenRect rect);
    /// Shows the banner again where it last was.
    void ShowBanner(const std::string& unitId);
    void HideBanner(const std::string& unitId);

    // Native block: loaded and shown at once at a rectangle, destroyed on request.
    void InitNative(const std::string& unitId) { nativeUnit = unitId; }
    /// Answers whether the native placement can serve (asking the server), through the callback.
    void IsNativeReady(std::function<void(bool)> callback);
    /// Fetches a native ad and shows it at the rectangle once it arrives.
    void LoadNativeAutoShow(int width, int height, int top, int left, const std::string& placementName);
    void DestroyNative();

    // What is on screen, for the one who draws it, and what the player does to it.
    [[nodiscard]] const std::optional<FullScreen>& Showing() const { return showing; }
    [[nodiscard]] const std::optional<Panel>& BannerShown() const { return bannerShown; }
    [[nodiscard]] const std::optional<Panel>& NativeShown() const { return nativeShown; }
    /// The close button, or a close before the countdown ended (no reward then).
    void CloseFullScreen();
    void ClickFullScreen();
    void ClickBanner();

    /// The per-frame step: finishes loads whose delay is over, runs the countdown.
    void Update();
    /// Waits until the callbacks sent to the callback thread have been delivered.
    void WaitForCallbacks();
    /// Requests to the ad server (ads and pictures) sent and not answered yet.
    [[nodiscard]] int RequestsInFlight() const { return requestsInFlight; }

    // Codes of failed loads the SDK reports itself (the server's own come with its replies).
    static constexpr int kNotStartedCode = 1001;
    static constexpr int kNetworkErrorCode = 2001; // the ad server could not be reached
    static constexpr int kBadReplyCode = 2002; // it answered with something no ad server sends
    static constexpr int kNotReadyCode = 4001;
    static constexpr int kShowFailedCode = 4002;

private:
    /// What an ad request came to: a served ad, a failure with its code, or (scripted) nothing.
    struct Fetched {
        enum class Outcome { Filled, Failed, Silent };
        Outcome outcome = Outcome::Failed;
        AdImpressionInfo ad;
        int code = 0;
        std::string message;
    };
    using FetchDone = std::function<void(Fetched)>;
    struct Slot {
        Kind kind = Kind::RewardedVideo;
        bool loading = false;
        bool ready = false;
        double loadDoneAt = 0;
        int generation = 0; // numbers the loads, so a late reply of an older one is dropped
        std::optional<Fetched> fetched; // the reply of the load under way, once in
        AdImpressionInfo ad; // the ready one
        std::map<std::string, std::string> extra;
    };
    struct BannerSlot {
        bool loading = false;
        bool loaded = false;
        double loadDoneAt = 0;
        int generation = 0;
        std::optional<Fetched> fetched;
        AdImpressionInfo ad;
        int width = 0;
        int height = 0;
        std::optional<ScreenRect> lastRect;
    };

    [[nodiscard]] double Now() const;
    [[nodiscard]] PlacementScript ScriptOf(const std::string& unitId);
    /// Asks the ad server for an ad of the placement (or takes the placement's scripted
    /// failure); `done` runs on the thread Update() runs on, never inside this call.
    void Fetch(const std::string& unitId, FetchDone done);
    void FetchPicture(Fetched fetched, const std::string& imageUrl, FetchDone done);
    /// A finished request: `done` runs unless the SDK has gone meanwhile.
    void Answer(Fetched fetched, const FetchDone& done);
    /// The served ad as the impression the SDK reports for this showing.
    [[nodiscard]] AdImpressionInfo Impression(
        const std::string& unitId, const AdImpressionInfo& served, std::string_view format);
    void Load(Kind kind, const std::string& unitId, const std::map<std::string, std::string>& extra);
    void Show(Kind kind, const std::string& unitId);
    void FinishLoad(const std::string& unitId, Slot& slot);
    void FinishBannerLoad(const std::string& unitId, BannerSlot& slot);
    void EndCountdown();
    /// Runs a callback here or on the callback thread, as the placement is scripted.
    void Deliver(const std::string& unitId, std::function<void()> callback);
    void RunCallbackThread();

    const GameClock& clock;
    Options options;
    Random random; // request ids
    bool started = false;
    bool debugLog = false;
    std::map<std::string, std::string> customMap;
    std::shared_ptr<RewardListener> rewardListener;
    std::shared_ptr<InterstitialListener> interstitialListener;
    std::shared_ptr<BannerListener> bannerListener;
    std::map<std::string, PlacementScript> scripts;
    std::map<std::string, Slot> slots;
    std::map<std::string, BannerSlot> banners;
    std::string nativeUnit;
    int nativeGeneration = 0; // a native ad arriving after a newer request or a destroy is not shown
    int splashGeneration = 0;
    int requestsInFlight = 0;
    std::deque<std::pair<Fetched, FetchDone>> answersDue; // answered without a request: run at the next step
    // Whether the SDK is still there when a reply arrives on the main thread.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    std::optional<FullScreen> showing;
    double countdownEndsAt = 0;
    bool rewardEarned = false; // the shown video ran to its end, and its placement rewards
    std::optional<Panel> bannerShown;
    std::optional<Panel> nativeShown;
    int impressionCount = 0; // numbers the impressions' ids
    // The callback thread, made on first use: a queue it drains in order.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::function<void()>> queue;
    bool delivering = false; // the thread runs a callback taken from the queue
    bool stopping = false;
    std::thread callbackThread;
};
