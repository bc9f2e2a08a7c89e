#pragma once

#include "engine/core/routine.h"
#include "engine/scene/draw_list.h"
#include "engine/scene/geometry.h"
#include "game/ads/reenter_ad.h"
#include "game/config/ad_config.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AdAdapterRegistry;
class AdLoadListener;
class AdShowListener;
class CompositeAdAdapter;
class EventTracker;
class IAdAdapter;
class IGameConfig;
class KeyValueStore;
class MainThreadDispatcher;

/// Where a native ad block goes: the centre of the game's rectangle in screen pixels, counted
/// from the screen's bottom-left corner, and the rectangle's size in pixels.
struct NativeArea {
    Vec2 centre;
    Vec2 size;

    /// The area of a rectangle of the canvas (y down) on a screen showing the whole canvas.
    [[nodiscard]] static NativeArea FromCanvas(const Rect& canvasRect, Vec2 canvasSize, Vec2 screenSize);
    bool operator==(const NativeArea&) const = default;
};

/// The one way the game uses ads: owns the adapter chain once the first config starts it,
/// keeps both full-screen formats preloaded on a timer, answers readiness with analytics
/// attached, wraps shows with a preload after the close, shows and hides the banner and the
/// native block, and asks for the splash at start and on returns to the foreground. Before
/// the chain starts nothing is ready and nothing is shown; a banner wanted meanwhile comes
/// when it starts. Remembers the first ad entry between launches for the early splash.
class AdManager {
public:
    struct Services {
        KeyValueStore& store;
        RoutineScheduler& routines;
        MainThreadDispatcher& dispatcher;
        EventTracker& tracker;
        const AdAdapterRegistry& registry;
        /// The screen's size in pixels, as the adapters place banners and native blocks on it.
        std::function<Vec2()> screenSize;
        /// The config record in force (null while none is published); the switches of the
        /// record the ads were started with hold while none is.
        std::function<std::shared_ptr<const IGameConfig>()> currentConfig;
        ReenterAd::FocusChanges focusChanges;
    };
    using PreSplashAction = std::function<void(std::string_view splashID)>;

    static constexpr std::string_view kSavedConfigKey = "ADManagerConfig";
    static constexpr std::string_view kInterstitialShowCountKey = "InterstitialShowCount";
    static constexpr std::string_view kRewardShowCountKey = "RewardShowCount";

    explicit AdManager(Services services);
    ~AdManager();
    AdManager(const AdManager&) = delete;
    AdManager& operator=(const AdManager&) = delete;

    // Start and settings.
    /// The entry component's step before the config loads: the early launch splash.
    void PreProcess();
    void SetPreSplashAction(PreSplashAction action) { preSplashAction = std::move(action); }
    /// Starts the chain with a config's ad entries; once per run, later calls are ignored.
    void InitAd(const std::vector<AdConfig>& adConfigs, const IGameConfig& gameConfig);
    /// Every field but the app key, which stays out of the store.
    void SaveConfig(const AdConfig& config);
    [[nodiscard]] std::optional<AdConfig> LoadSavedAdConfig() const;

    // Preloading.
    /// Both full-screen formats, when the config allows manual loads; a failure inside is
    /// logged and goes no further.
    void preloadAd(bool ignoreReady);
    void preloadADIngoreReady() { preloadAd(true); }
    /// Start one more periodic preload of that format.
    void preloadInterstitialAd();
    void preloadRewardAd();

    // Showing and readiness. The listener may be null.
    void ShowInterstitialWithKey(std::shared_ptr<AdShowListener> listener, std::string_view position);
    void ShowRewardBasedVideoWithKey(std::shared_ptr<AdShowListener> listener, std::string_view position);
    /// Whether a rewarded video is ready; with trackingEvent the check is reported ("CanShowReward").
    [[nodiscard]] bool canShowRewardAd(bool trackingEvent);
    [[nodiscard]] bool isRewardReady() { return canShowRewardAd(false); }
    [[nodiscard]] bool canShowInterstitialAd();
    void showBannerAd();
    void hideBanner();
    /// bound insets the block on every side; style is kept with the request only.
    void showNative(NativeArea area, int bound, int style, std::string_view position);
    /// The same for a rectangle of the 1080x1920 canvas, which fills the screen.
    void showNative(const Rect& canvasRect, int bound, int style, std::string_view position);
    void showLastNative();
    void hideNative();
    void showSplash();

    // State.
    [[nodiscard]] bool Started() const { return adAdapterInstance != nullptr; }
    [[nodiscard]] bool NeedShowBanner() const { return needShowBanner; }
    [[nodiscard]] bool IsShowingNative() const { return isShowingNative; }
    [[nodiscard]] bool SplashRequested() const { return isFirstShowSplash; }
    [[nodiscard]] const std::optional<AdConfig>& FirstAdConfig() const { return firstAdConfig; }
    [[nodiscard]] ReenterAd& Reenter() { return reenter; }

private:
    enum class Format { Interstitial, Reward };
    /// Switches the adapters are read with: the record in force, else the one kept at start.
    [[nodiscard]] std::shared_ptr<const IGameConfig> Switches() const;
    Routine PreloadLoop(Format format);
    void DoPreload(Format format, bool isIgnoreReady);
    /// The listener's close and dismiss handlers, each followed by a preload of the format.
    void WrapPreloadAfterClose(AdShowListener& listener, Format format);
    void CountShow(std::string_view key);

    Services services;
    std::unique_ptr<CompositeAdAdapter> adAdapterInstance;
    std::shared_ptr<const IGameConfig> gameConfig; // a copy of the switches the chain started with
    bool needShowBanner = true;
    bool isLastRewardCanShow = false;
    int rewardShowCount = 0;
    bool isLastInterstitialCanShow = false;
    int interstitialShowCount = 0;
    bool isFirstShowSplash = false;
    std::optional<AdConfig> firstAdConfig;
    PreSplashAction preSplashAction;
    bool isShowingNative = false;
    struct NativeRequest {
        NativeArea area;
        int bound = 0;
        int style = 0;
        std::string position;
    };
    std::optional<NativeRequest> lastNative;
    ReenterAd reenter;
    // Handlers and posted actions that outlive this manager (held by a listener or the
    // dispatcher) see it gone through this token.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    RoutineOwner preloads; // last: the routines use everything above
};
