/*
 * Stands in for everything around AdManager so that a test can drive it by hand and read back what
 * it did. AdBench owns the clock, scheduler, dispatcher, store, tracker and registry and hands
 * them to the facade; the fake adapters made through the registry share one FakeNetwork, which
 * keeps their calls in a single order and supplies their readiness. A test sets the switches,
 * calls Start, moves time with Advance or Frame, and then reads network.calls or the tracker's
 * events. Start records calls of its own, so a test of later requests clears network.calls first.
 */
#pragma once

#include "engine/core/clock.h"
#include "engine/core/dispatcher.h"
#include "engine/core/listener_list.h"
#include "engine/core/routine.h"
#include "engine/storage/key_value_store.h"
#include "game/ads/ad_adapter_registry.h"
#include "game/ads/ad_listeners.h"
#include "game/ads/ad_manager.h"
#include "game/ads/i_ad_adapter.h"
#include "game/config/i_game_config.h"
#include "game/tracking/event_tracker.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// What the fake adapters were asked, as "<appID>:<operation>" in call order, and what they
/// answer: an adapter is ready for rewards or interstitials while its appID is in the set.
struct FakeNetwork {
    std::vector<std::string> calls;
    // Keyed by appID. An ID that was never set reads as not ready, because the adapters look it up
    // with operator[], which inserts false.
    std::map<std::string, bool> rewardReady;
    std::map<std::string, bool> interstitialReady;
    /// The listener of the last full-screen show, whichever adapter got it.
    std::shared_ptr<AdShowListener> lastShowListener;
    bool lastShowHadListener = false;
    // Stays empty until a showNative arrives, so a test can clear it and see whether a later
    // request fills it again.
    std::vector<float> lastNative; // x, y, width, height

    // Compares the whole string, position included: a show at "Wheel" is "A:showReward:Wheel", and
    // asking for "A:showReward" would not count it.
    [[nodiscard]] int Count(const std::string& call) const
    {
        int count = 0;
        for (const auto& each : calls)
            count += each == call ? 1 : 0;
        return count;
    }
};

/// An adapter that only records; "ready" answers come from the network's sets.
class FakeAdAdapter final : public IAdAdapter {
public:
    explicit FakeAdAdapter(FakeNetwork& network)
        : network(network)
    {
    }

    void init(const std::string&, const std::string&, const AdConfig& value) override
    {
        // The copy comes before Record, which takes its prefix from config.appID; the other way
        // round the call would be logged without the new ID.
        config = value;
        Record("init");
    }
    void preloadRewardVideoAd(bool, std::shared_ptr<AdLoadListener>, bool isIgnoreReady) override
    {
        // The trailing ! marks a preload that ignores readiness, so the two kinds differ in the
        // recorded text.
        Record(isIgnoreReady ? "preloadReward!" : "preloadReward");
    }
    void preloadInterstitialAd(int, int, bool, std::shared_ptr<AdLoadListener>, bool isIgnoreReady) override
    {
        Record(isIgnoreReady ? "preloadInterstitial!" : "preloadInterstitial");
    }
    void hideBanner() override { Record("hideBanner"); }
    void showBannerAd(int, int, bool, std::shared_ptr<AdShowListener>) override { Record("showBanner"); }
    void showInterstitialAd(std::shared_ptr<AdShowListener> listener, std::string_view position) override
    {
        Record("showInterstitial:" + std::string(position));
        // Has to be read before the move below, which leaves listener null.
        network.lastShowHadListener = listener != nullptr;
        network.lastShowListener = std::move(listener);
    }
    void showRewardVideo(std::shared_ptr<AdShowListener> listener, std::string_view position) override
    {
        Record("showReward:" + std::string(position));
        network.lastShowHadListener = listener != nullptr;
        network.lastShowListener = std::move(listener);
    }
    bool canShowRewardAd() override { return network.rewardReady[config.appID]; }
    bool canShowInterstitialAd() override { return network.interstitialReady[config.appID]; }
    void showNative(float x, float y, float width, float height, std::string_view) override
    {
        Record("showNative");
        network.lastNative = {x, y, width, height};
    }
    void hideNative() override { Record("hideNative"); }
    void showSplash() override { Record("showSplash"); }
    const AdConfig* getConfig() const override { return &config; }

private:
    void Record(const std::string& operation) { network.calls.push_back(config.appID + ":" + operation); }

    // Held by reference and shared between adapters, so the network has to outlive them.
    FakeNetwork& network;
    AdConfig config;
};

/// An entry served by the fake adapter class, named by its appID.
inline AdConfig FakeEntry(std::string appID)
{
    AdConfig config;
    // Leads to "FakeAdAdapter", the key the fixture registers: the lookup upper-cases the first
    // letter and appends "AdAdapter".
    config.adID = "fake";
    config.appID = std::move(appID);
    // Built from config.appID because the parameter has just been moved from; "A" gives
    // "reward-A".
    config.rewardID = "reward-" + config.appID;
    config.interstitialID = "interstitial-" + config.appID;
    config.splashID = "splash-" + config.appID;
    return config;
}

/// Every format on.
inline AdConfig FullEntry(std::string appID)
{
    // enableReenterAd is left alone; the test of returns to the foreground sets it itself.
    AdConfig config = FakeEntry(std::move(appID));
    config.enableReward = config.enableInterstitial = config.enableBanner = true;
    config.enableNative = config.enableSplash = true;
    return config;
}

struct RecordingTracker final : EventTracker {
    struct Event {
        std::string name;
        Parameters parameters;
    };
    void trackEvent(std::string_view eventName, const Parameters& parameters) override
    {
        // Copies the name, since the view may point at text that does not outlive the call.
        events.push_back({std::string(eventName), parameters});
    }
    [[nodiscard]] std::vector<Event> Named(std::string_view name) const
    {
        std::vector<Event> found;
        for (const auto& event : events) {
            if (event.name == name)
                found.push_back(event);
        }
        return found;
    }
    std::vector<Event> events;
};

/// The facade's switches, set by the test.
struct AdSwitches final : IGameConfig {
    // Seconds between preload rounds; zero or less leaves only the preload made at the start.
    int adLoadInterval = 0;
    bool preloadBeforeShow = false;
    bool preloadAfterClose = false;
    bool preLoadBeforeCheck = false;
    bool manualLoad = false;

    [[nodiscard]] std::string getUserLabel() const override { return "A"; }
    [[nodiscard]] int getLabelRatio() const override { return 100; }
    [[nodiscard]] int getAdLoadInterval() const override { return adLoadInterval; }
    [[nodiscard]] bool shouldPreloadAdBeforeShow() const override { return preloadBeforeShow; }
    [[nodiscard]] bool shouldPreloadAdAfterClose() const override { return preloadAfterClose; }
    [[nodiscard]] bool shouldPreLoadBeforeCheck() const override { return preLoadBeforeCheck; }
    [[nodiscard]] bool shouldOpenErrorReport() const override { return false; }
    [[nodiscard]] bool shouldOpenDataTracker() const override { return false; }
    [[nodiscard]] bool shouldOpenDataTrackerBase() const override { return false; }
    [[nodiscard]] bool shouldOpenThinkingDataTracker() const override { return false; }
    [[nodiscard]] bool shouldOpenADManualLoad() const override { return manualLoad; }
    [[nodiscard]] bool getShowAtadInfoParameters() const override { return false; }
    [[nodiscard]] std::vector<std::string> getAtadInfoParameters() const override { return {}; }
};

/// A facade on its own: a manual game clock with its routines, a dispatcher, a store that a
/// test may keep across a "restart", the fake adapters, and focus changes a test sends.
class AdBench {
public:
    explicit AdBench(std::shared_ptr<KeyValueStore> keptStore = nullptr)
        : store(keptStore ? std::move(keptStore) : std::shared_ptr<KeyValueStore>(KeyValueStore::InMemory()))
    {
        // The factory captures this, so a bench must stay at its address once built.
        registry.Register("FakeAdAdapter", [this] { return std::make_unique<FakeAdAdapter>(network); });
        Make();
    }

    void Make()
    {
        // Destroys the old facade before the new one is built, so the two are never alive
        // together; the services and the store carry over.
        ads.reset();
        ads = std::make_unique<AdManager>(AdManager::Services {*store, routines, dispatcher, tracker, registry,
            [this] { return screen; }, [this] { return published; },
            [this](std::function<void(bool)> listener) { return focus.Add(std::move(listener)); }});
    }

    /// Whole frames of 1/60 s: routines, then the dispatcher's actions.
    void Advance(double seconds)
    {
        // Rounds because seconds * 60 can fall just short of a whole number: 4.1 s gives 246
        // frames, 0.4 s gives 24.
        const int frames = static_cast<int>(std::lround(seconds * 60));
        for (int i = 0; i < frames; ++i)
            Frame();
    }
    // The clock moves first, then queued actions run, then the routines step; an action that a
    // routine queues here therefore waits for the next frame.
    void Frame()
    {
        clock.Advance(1.0 / 60);
        dispatcher.Drain();
        routines.Step();
    }
    // A facade takes its entries and switches from the first call only, so the switches have to be
    // set before it.
    void Start(std::vector<AdConfig> entries) { ads->InitAd(entries, switches); }

    // Declared before routines, which is constructed on it.
    GameClock clock;
    RoutineScheduler routines {clock};
    MainThreadDispatcher dispatcher;
    std::shared_ptr<KeyValueStore> store; // shared with a test that restarts on it
    RecordingTracker tracker;
    FakeNetwork network;
    AdAdapterRegistry registry;
    AdSwitches switches;
    std::shared_ptr<const IGameConfig> published; // the record in force; none by default
    Vec2 screen {1080, 1920};
    ListenerList<std::function<void(bool)>> focus;
    // Declared last so that it is destroyed first, while the services it was given still exist.
    std::unique_ptr<AdManager> ads;
};
