/*
 * Tests an ad adapter for rewarded videos, interstitials and banners against a simulated ad
 * network whose time is moved by hand. A bench holds the clocks, the dispatcher, a loopback ad
 * server, the network and the adapter; a test starts it with a config entry and then advances it
 * frame by frame. Results are read from the listener's handlers, from the events the tracking
 * manager passes to a recording tracker, and from the calls the analytics recorder kept. Scripts
 * per ad unit make the network fail, stay silent or withhold a reward. Callbacks can need further
 * frames to be handled, so tests settle the bench before checking them.
 */
#include "engine/core/clock.h"
#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "engine/platform/analytics_sdk.h"
#include "engine/platform/mediation_sdk.h"
#include "engine/storage/key_value_store.h"
#include "game/ads/ad_listeners.h"
#include "game/ads/uparpu_ad_adapter.h"
#include "game/tracking/data_tracker.h"
#include "game/tracking/data_tracking_manager.h"
#include "game/tracking/zelvo_data_tracker.h"
#include "tests/support/ad_server/loopback_ad_server.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

namespace {

using Parameters = EventTracker::Parameters;
using Scripts = std::map<std::string, std::string>; // placement -> script text

/// Every event the fan-out hands its trackers, with its ad data.
struct EventLog final : DataTracker {
    struct Event {
        std::string name;
        Parameters parameters;
        std::optional<Parameters> atad;
    };
    void init(std::string_view) override { }
    void trackEvent(std::string_view eventName, std::string_view, const Parameters* parameters,
        const Parameters* atadInfoParameters) override
    {
        // Copies everything, because the views and pointers belong to the caller and the tests
        // read the log long after the call. A null parameter list becomes an empty one, while null
        // ad data stays nullopt so that a test can tell it was missing.
        events.push_back({std::string(eventName), parameters ? *parameters : Parameters {},
            atadInfoParameters ? std::optional(*atadInfoParameters) : std::nullopt});
    }
    void trackLevel(std::string_view, std::string_view) override { }
    [[nodiscard]] std::vector<Event> Named(std::string_view name) const
    {
        std::vector<Event> found;
        std::copy_if(events.begin(), events.end(), std::back_inserter(found),
            [name](const Event& event) { return event.name == name; });
        return found;
    }
    std::vector<Event> events;
};

// Enables all three formats under the unit ids r, i and b, which must match the units the bench's
// ad server offers and the keys its scripts are stored under.
AdConfig Entry()
{
    AdConfig entry;
    entry.adID = "uparpu";
    entry.appID = "app";
    entry.appKey = "key";
    entry.enableReward = entry.enableInterstitial = entry.enableBanner = true;
    entry.rewardID = "r";
    entry.interstitialID = "i";
    entry.bannerID = "b";
    entry.trackingRevenue = true;
    return entry;
}

/// The adapter over a simulated network on manual clocks, its ads from an ad server on
/// loopback; frames of 0.1 s run the main thread's actions, then the network's step, as the
/// engine orders them, each once the server has answered what the network asked.
struct Bench {
    // Builds the network first, since the adapter is made from it, and sets the scripts before the
    // adapter exists, so that even the load asked for at the start follows them. The tracker is
    // moved into the tracking manager; events is a plain pointer to it and owns nothing.
    explicit Bench(const Scripts& scripts = {})
    {
        MediationSdk::Options options;
        options.appId = "app";
        options.appKey = "key";
        options.http = &http;
        options.serverUrl = server.Url();
        // These lengths decide the waits in the tests: 2.1 s lets a load finish, 10.5 s sees a
        // rewarded video to its end and 4.1 s does the same for an interstitial.
        options.loadSeconds = 2;
        options.rewardedSeconds = 10;
        options.interstitialSeconds = 4;
        sdk = std::make_unique<MediationSdk>(clock, options);
        for (const auto& [unit, text] : scripts)
            sdk->Script(unit, PlacementScript::Parse(text).Value());
        auto log = std::make_unique<EventLog>();
        events = log.get();
        tracking.RegisterTracker(std::move(log));
        adapter = std::make_unique<UparpuAdAdapter>(UparpuAdAdapter::Services {*sdk, dispatcher, tracking, analytics,
            clock, wall, [] { return Vec2 {1080, 1920}; }, "test-channel"});
    }
    void Start(const AdConfig& entry = Entry(), const std::string& key = "key")
    {
        adapter->init(entry.appID, key, entry);
        Frame();
    }
    void Frame()
    {
        // Waits in real time for the loopback replies while the manual clocks stand still, so a
        // slow machine costs no game time. The dispatcher is drained during the wait because the
        // http client works through it.
        EXPECT_TRUE(PollUntil([this] { return sdk->RequestsInFlight() == 0; }, [this] { dispatcher.Drain(); }));
        clock.Advance(0.1);
        wall.AdvanceSeconds(0.1);
        dispatcher.Drain();
        sdk->Update();
    }
    void Advance(double seconds)
    {
        // Rounds to whole frames: 2.1 s gives 21.5 before the cast and so 21 frames. Without the
        // added half, a product that lands just under a whole number would lose a frame.
        for (int frame = 0; frame < static_cast<int>(seconds * 10 + 0.5); ++frame)
            Frame();
    }
    /// Delivers what other threads sent and lets the main thread handle it.
    void Settle()
    {
        sdk->WaitForCallbacks();
        // Two frames are needed because a frame drains the dispatcher before it updates the
        // network: an action queued by the first frame's update runs in the second frame's drain.
        Frame();
        Frame();
    }

    // Member order matters, as destruction runs backwards: the adapter goes first, then the
    // network, then the tracking manager, and the http client goes before the dispatcher it was
    // given.
    LoopbackAdServer server {{"r", "i", "b", "n", "s"}};
    GameClock clock;
    ManualWallClock wall;
    MainThreadDispatcher dispatcher;
    HttpClient http {dispatcher, HttpClient::Options {}};
    RecordingAnalyticsSdk analytics;
    std::unique_ptr<KeyValueStore> store = KeyValueStore::InMemory();
    DataTrackingManager tracking {DataTrackingManager::Services {analytics, *store, "zh", [] {
                                      return std::pair {1080, 1920};
                                  }}};
    EventLog* events = nullptr;
    std::unique_ptr<MediationSdk> sdk;
    std::unique_ptr<UparpuAdAdapter> adapter;
};

int Lines(const LogCapture& log, std::string_view text)
{
    int count = 0;
    for (const auto& line : log.Lines())
        count += line.message.find(text) != std::string::npos ? 1 : 0;
    return count;
}

TEST(UparpuAdAdapter, ARewardedVideosCloseReachesTheCloseHandlerOnlyWhenRewarded)
{
    enum class Handler { Close, Dismiss, Error };
    struct Case {
        const char* what;
        const char* script;
        double watchSeconds; // then the player closes it
        Handler expected;
    };
    // The watch time alone does not decide the outcome: firm 8 without a reward ends in a
    // dismissal even after 10.5 s, while firm 15 counts as rewarded when closed after 3 s of a 10
    // s video.
    const Case cases[] = {
        {"watched to the end", "", 10.5, Handler::Close},
        {"closed early", "", 3, Handler::Dismiss},
        {"ended without a reward", "reward=no;firm=8", 10.5, Handler::Dismiss},
        {"the always-rewarded network, no reward said", "reward=no;firm=15", 10.5, Handler::Close},
        {"the always-rewarded network, closed early", "firm=15", 3, Handler::Close},
        {"failed to show", "show=fail", 0, Handler::Error},
        {"callbacks from another thread", "thread=other", 10.5, Handler::Close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench(Scripts {{"r", c.script}});
        bench.Start();
        EXPECT_TRUE(bench.adapter->RewardBusy()); // the load asked for at the start
        bench.Advance(2.1);
        bench.Settle();
        EXPECT_FALSE(bench.adapter->RewardBusy());
        ASSERT_TRUE(bench.adapter->canShowRewardAd());

        std::vector<Handler> ran;
        std::vector<std::thread::id> threads;
        auto listener = std::make_shared<AdShowListener>();
        // Notes the thread along with the handler, because in the last case the network calls back
        // from another thread and the handlers must still run on the thread that drains the
        // dispatcher, here the test's own.
        const auto note = [&](Handler handler) {
            ran.push_back(handler);
            threads.push_back(std::this_thread::get_id());
        };
        listener->onCloseListener = [&](std::string_view) { note(Handler::Close); };
        listener->onDissmissListener = [&](std::string_view) { note(Handler::Dismiss); };
        listener->onErrorListener = [&](std::string_view, std::string_view) { note(Handler::Error); };
        bench.adapter->showRewardVideo(listener, "BuyLive");
        bench.Advance(c.watchSeconds);
        // Also called when the show failed; comparing the whole list below then proves that the
        // close adds no second handler after the error.
        bench.sdk->CloseFullScreen();
        bench.Settle();
        EXPECT_EQ(ran, std::vector<Handler> {c.expected});
        for (const auto& id : threads)
            EXPECT_EQ(id, std::this_thread::get_id());
        EXPECT_FALSE(bench.adapter->RewardBusy());
        // A completion is reported exactly when the close handler runs, at its placement.
        const auto completions = bench.events->Named("Uparpu_RewardedVideo_Reward");
        ASSERT_EQ(completions.size(), c.expected == Handler::Close ? 1u : 0u);
        if (!completions.empty()) {
            EXPECT_EQ(completions[0].parameters, (Parameters {{"position", "BuyLive"}}));
        }

        const auto shows = bench.events->Named("Uparpu_RewardedVideo_Show");
        if (c.expected == Handler::Error) {
            EXPECT_TRUE(shows.empty());
            continue;
        }
        ASSERT_EQ(shows.size(), 1u);
        EXPECT_EQ(shows[0].parameters, (Parameters {{"position", "BuyLive"}}));
        ASSERT_TRUE(shows[0].atad);
        // The first pair of the ad data holds the callback as JSON text. Revenue and firm id are
        // read from it as the expected values, so the test need not know what the simulated ad is
        // worth.
        const auto info = nlohmann::json::parse(shows[0].atad->at(0).second);
        EXPECT_EQ(shows[0].atad->at(0).first, "callbackInfo");
        const auto payments = bench.analytics.CallsOf(AnalyticsSdkKind::AdAttribution, "setPayment");
        ASSERT_EQ(payments.size(), 1u);
        EXPECT_EQ(payments[0].arguments.at(1), "RewardedVideo");
        // The payment is the callback's revenue times 7, so a revenue of 0.02 must be sent as
        // 0.14. It is passed as text, hence the parse and the small tolerance.
        EXPECT_NEAR(std::stod(payments[0].arguments.at(3)), info.at("publisher_revenue").get<double>() * 7.0, 1e-6);
        const auto adShows = bench.analytics.CallsOf(AnalyticsSdkKind::AdAttribution, "setAdShow");
        ASSERT_EQ(adShows.size(), 1u);
        EXPECT_EQ(adShows[0].arguments.at(0), UparpuAdAdapter::NetworkName(info.at("network_firm_id").get<int>()));
    }
}

// Each case preloads twice, once through the start and once by hand. What the second preload does
// depends on the state the wait has led to: after 3 s a 2 s load is ready, while a silent load is
// still busy at 29 s and past its 30 s limit at 30.5 s.
TEST(UparpuAdAdapter, LoadsSkipWhileReadyOrBusyUnlessTold)
{
    struct Case {
        const char* what;
        const char* script;
        bool entryIgnoresReady;
        bool entryIgnoresBusy;
        int loadTimeout;
        double waitSeconds; // before the second preload
        bool argumentIgnoresReady;
        const char* expectedLine;
        int expectedLoads; // loads started by the two preloads
        bool timedOut;
    };
    const Case cases[] = {
        {"ready: skipped", "", false, false, 0, 3, false, "uparpu reward ad is ready, skip load!", 1, false},
        {"ready, told to ignore it", "", false, false, 0, 3, true, "uparpu reward ad is ready, but isIgnoreReady!", 2,
            false},
        {"ready, the entry ignores it", "", true, false, 0, 3, false, "uparpu reward ad is ready, but isIgnoreReady!",
            2, false},
        {"busy: skipped", "load=silent", false, false, 30, 29, false, "uparpu reward ad is busy, skip load!", 1, false},
        {"busy past the time-out: abandoned", "load=silent", false, false, 30, 30.5, false,
            "uparpu reward load time out, clear busy state!", 2, true},
        {"busy with no time-out: never abandoned", "load=silent", false, false, 0, 300, false,
            "uparpu reward ad is busy, skip load!", 1, false},
        {"busy, the entry ignores it", "load=silent", false, true, 0, 1, false, "preload uparpu reward Ad!", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench(Scripts {{"r", c.script}});
        AdConfig entry = Entry();
        entry.isIgnoreReady = c.entryIgnoresReady;
        entry.isIgnoreBusy = c.entryIgnoresBusy;
        entry.loadTimeout = c.loadTimeout;
        // Opened before the start, so the first load's line is counted too: one line means the
        // second preload was skipped, two mean it went ahead.
        LogCapture log;
        bench.Start(entry); // the start asks for the first load
        bench.Advance(c.waitSeconds);
        bench.adapter->preloadRewardVideoAd(true, nullptr, c.argumentIgnoresReady);
        EXPECT_EQ(Lines(log, "preload uparpu reward Ad!"), c.expectedLoads);
        EXPECT_GE(Lines(log, c.expectedLine), 1);
        // Giving up a busy load sends this event; an entry that ignores the busy state starts its
        // second load without it.
        EXPECT_EQ(bench.events->Named("RewardBusyTimeout").size(), c.timedOut ? 1u : 0u);
    }
}

TEST(UparpuAdAdapter, CountsLoadFailuresAndReportsThemOncePerInterval)
{
    Bench bench(Scripts {{"r", "load=fail:3001:no fill"}});
    AdConfig entry = Entry();
    entry.enableInterstitial = false;
    entry.enableErrorReport = true;
    // Three rounds of 2.1 s, 6.3 s in all, stay inside this interval, and the 60 s that follow
    // them go beyond it.
    entry.reportInterval = 60;
    bench.Start(entry);
    // The error code 3001 is no part of the key, which reads "rno fill".
    const std::string key = "r" + std::string("no fill"); // unit id followed by the message
    // The first failure goes out at the next preload: nothing was reported before.
    bench.Advance(2.1);
    bench.adapter->preloadRewardVideoAd(true, nullptr, false);
    ASSERT_EQ(bench.events->Named("RewardError").size(), 1u);
    EXPECT_EQ(bench.events->Named("RewardError")[0].parameters, (Parameters {{key, "1"}}));
    // Three more within the interval are counted, not reported...
    for (int i = 0; i < 3; ++i) {
        bench.Advance(2.1);
        bench.adapter->preloadRewardVideoAd(true, nullptr, false);
    }
    EXPECT_EQ(bench.events->Named("RewardError").size(), 1u);
    // ...until the first preload after it, as one event.
    bench.Advance(60);
    bench.adapter->preloadRewardVideoAd(true, nullptr, false);
    const auto reports = bench.events->Named("RewardError");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].parameters, (Parameters {{key, "3"}}));
    bench.Advance(61);
    bench.adapter->preloadRewardVideoAd(true, nullptr, false);
    EXPECT_EQ(bench.events->Named("RewardError").size(), 3u); // the failure of the load after the report
}

// On the bench's screen of 1080 by 1920, 85 percent of the width is 918. The remaining 162 are
// shared as 81 on each side, and a height of 143 puts the top edge at 1777.
TEST(UparpuAdAdapter, PlacesTheBannerAtTheBottomAtEightyFivePercentOfTheWidth)
{
    Bench bench;
    bench.Start();
    bench.adapter->showBannerAd(0, 0, false, nullptr); // wanted before it has loaded
    // The request is remembered: nothing shows yet, and the banner appears once its load is done,
    // without a second show call.
    EXPECT_FALSE(bench.sdk->BannerShown());
    bench.Advance(2.1);
    bench.Settle();
    ASSERT_TRUE(bench.sdk->BannerShown());
    EXPECT_EQ(bench.sdk->BannerShown()->rect, (ScreenRect {81, 1920 - 143, 918, 143}));
    EXPECT_EQ(bench.events->Named("Uparpu_Banner_Show").size(), 1u);
    bench.adapter->hideBanner();
    EXPECT_FALSE(bench.sdk->BannerShown());
    // No frame runs between this call and the check, so a banner that was merely hidden must
    // return at once, without waiting for a load.
    bench.adapter->showBannerAd(0, 0, false, nullptr);
    ASSERT_TRUE(bench.sdk->BannerShown());
    EXPECT_EQ(bench.sdk->BannerShown()->rect.width, 918);
}

// After a start with the wrong key, later calls must have no effect, even a preload told to ignore
// a ready ad. The 5 s wait is longer than the 2 s a load takes, so a load started in spite of the
// failure would have had time to finish.
TEST(UparpuAdAdapter, AFailedStartServesNothing)
{
    Bench bench;
    LogCapture log;
    bench.Start(Entry(), "wrong key");
    EXPECT_FALSE(bench.adapter->Initialized());
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Uparpu Init Fail!"));
    bench.adapter->preloadRewardVideoAd(true, nullptr, true);
    bench.adapter->showBannerAd(0, 0, false, nullptr);
    bench.Advance(5);
    EXPECT_FALSE(bench.adapter->canShowRewardAd());
    EXPECT_FALSE(bench.adapter->canShowInterstitialAd());
    EXPECT_FALSE(bench.sdk->BannerShown());
    EXPECT_EQ(Lines(log, "preload uparpu"), 0);
}

// The list must hold the show before the close and nothing else. The click between them is checked
// through its event, which carries the placement given to the show call.
TEST(UparpuAdAdapter, AnInterstitialReportsItsShowAndCloses)
{
    Bench bench;
    bench.Start();
    bench.Advance(2.1);
    bench.Settle();
    ASSERT_TRUE(bench.adapter->canShowInterstitialAd());
    std::vector<std::string> ran;
    auto listener = std::make_shared<AdShowListener>();
    listener->onAdShowListener = [&ran](std::string_view) { ran.emplace_back("show"); };
    listener->onCloseListener = [&ran](std::string_view) { ran.emplace_back("close"); };
    bench.adapter->showInterstitialAd(listener, "OverLevel");
    bench.Advance(4.1);
    bench.sdk->ClickFullScreen();
    bench.sdk->CloseFullScreen();
    bench.Settle();
    EXPECT_EQ(ran, (std::vector<std::string> {"show", "close"}));
    ASSERT_EQ(bench.events->Named("Uparpu_Interstitial_Show").size(), 1u);
    EXPECT_EQ(bench.events->Named("Uparpu_Interstitial_Click").at(0).parameters, (Parameters {{"position", "OverLevel"}}));
    EXPECT_EQ(bench.analytics.CallsOf(AnalyticsSdkKind::AdAttribution, "setPayment").at(0).arguments.at(1),
        "Interstitial");
}

TEST(UparpuAdAdapter, NamesNetworksByFirmId)
{
    struct Case {
        int id;
        const char* name;
    };
    // Unlisted ids share one fallback name, whether they are zero, negative, just after a named id
    // as 38 is, or in a gap between named ones as 20 is.
    for (const Case& c : {Case {1, "Facebook"}, Case {15, "csj"}, Case {16, "玩转互联"}, Case {20, "NoNetworkName"},
             Case {37, "Fyber"}, Case {38, "NoNetworkName"}, Case {0, "NoNetworkName"}, Case {-1, "NoNetworkName"}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(UparpuAdAdapter::NetworkName(c.id), c.name);
    }
}

// Shows all three formats on one bench, each with its own placement, so that a placement left over
// from the previous ad would be noticed. The banner is shown first and again last, after both
// full-screen ads.
TEST(UparpuAdAdapter, EachImpressionIsTaggedWithItsPlacementAndCarriesTheRevenueFieldsAnalyticsCopies)
{
    Bench bench;
    bench.Start();
    bench.adapter->showBannerAd(0, 0, false, nullptr);
    bench.Advance(2.1);
    bench.Settle();
    bench.adapter->showRewardVideo(std::make_shared<AdShowListener>(), "Wheel");
    bench.Advance(10.5);
    bench.sdk->CloseFullScreen();
    bench.Settle();
    bench.adapter->showInterstitialAd(std::make_shared<AdShowListener>(), "OverLevel");
    bench.Settle();
    // The banner comes back after the video, as it does when the wheel closes.
    bench.adapter->hideBanner();
    bench.adapter->showBannerAd(0, 0, false, nullptr);
    bench.Settle();

    struct Case {
        const char* event;
        const char* position;
        const char* format;
    };
    for (const Case& c : {Case {"Uparpu_RewardedVideo_Show", "Wheel", "RewardedVideo"},
             Case {"Uparpu_Interstitial_Show", "OverLevel", "Interstitial"},
             Case {"Uparpu_Banner_Show", "Banner", "Banner"}}) {
        SCOPED_TRACE(c.event);
        const auto shown = bench.events->Named(c.event);
        ASSERT_FALSE(shown.empty());
        for (const auto& event : shown) {
            EXPECT_EQ(event.parameters, (Parameters {{"position", c.position}}));
            ASSERT_TRUE(event.atad);
            // What the maker's own channel sends of it: every default field, none cut off.
            const Parameters fields = ZelvoDataTracker::AtadFields(&*event.atad, true, {"adsource_isheaderbidding"});
            std::vector<std::string> names;
            for (const auto& [name, value] : fields)
                names.push_back(name);
            // Compared as a whole list, so a missing, extra or reordered field stops the test
            // before the lookups by position below, where 3 is the format and 4 the channel.
            ASSERT_EQ(names, (std::vector<std::string> {"adsource_index", "adsource_price", "publisher_revenue",
                                 "adunit_format", "channel", "adsource_isheaderbidding"}));
            EXPECT_EQ(fields.at(3).second, c.format);
            EXPECT_EQ(fields.at(4).second, "test-channel");
        }
    }
    // One show comes from the banner's first load and one from showing it again after it was
    // hidden.
    EXPECT_EQ(bench.events->Named("Uparpu_Banner_Show").size(), 2u);
}

} // namespace
