/*
 * Drives the ad facade through AdBench, which holds a recording network, tracker and key-value
 * store, and checks what reached each of them. A test usually sets the switches, calls Start with
 * its ad entries, then makes calls or lets time pass with Advance and Frame. The network's record
 * is a list of strings such as "A:showReward:BuyLive": the name given to FullEntry, the operation
 * and, for shows, the key. Start itself preloads, so tests that compare the whole list clear it
 * first. Switches have to be set before the first Start to count, and handing one store to a
 * second AdBench plays a later launch.
 */
#include "engine/core/log.h"
#include "game/ads/ad_manager.h"
#include "tests/game/ads/ad_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Calls = std::vector<std::string>;
using Parameters = EventTracker::Parameters;

TEST(AdManager, BeforeTheChainStartsNothingIsReadyAndTheBannerWaits)
{
    AdBench bench;
    AdManager& ads = *bench.ads;
    EXPECT_FALSE(ads.canShowRewardAd(true));
    EXPECT_FALSE(ads.canShowInterstitialAd());
    // With manual loading switched on, the switch cannot be what keeps the call list empty below;
    // the missing start is.
    bench.switches.manualLoad = true;
    ads.preloadAd(true);
    ads.showBannerAd();
    ads.ShowRewardBasedVideoWithKey(nullptr, "BuyLive");
    EXPECT_TRUE(bench.network.calls.empty());
    // A check made before the start sends no event either, although tracking was asked for.
    EXPECT_TRUE(bench.tracker.Named("CanShowReward").empty());

    // The banner wanted before the start is shown by it.
    bench.Start({FullEntry("A")});
    EXPECT_EQ(bench.network.Count("A:showBanner"), 1);
}

TEST(AdManager, ABannerHiddenBeforeTheStartStaysOff)
{
    AdBench bench;
    bench.ads->hideBanner();
    bench.Start({FullEntry("A")});
    EXPECT_EQ(bench.network.Count("A:showBanner"), 0);
    // The start leaves the earlier hide in force: the banner stays unwanted until showBannerAd is
    // called.
    EXPECT_FALSE(bench.ads->NeedShowBanner());
    bench.ads->showBannerAd();
    EXPECT_EQ(bench.network.Count("A:showBanner"), 1);
}

TEST(AdManager, ReadinessChecksCountRunsOfTheSameAnswer)
{
    AdBench bench;
    bench.Start({FullEntry("A")});
    // One call makes one tracked check of each format, so both runs of answers grow in step until
    // something checks one format alone.
    const auto check = [&bench](bool ready) {
        bench.network.rewardReady["A"] = ready;
        bench.network.interstitialReady["A"] = ready;
        EXPECT_EQ(bench.ads->canShowRewardAd(true), ready);
        EXPECT_EQ(bench.ads->canShowInterstitialAd(), ready);
    };
    check(false);
    check(false);
    check(true);
    // Untracked checks count too, and send nothing.
    bench.network.rewardReady["A"] = true;
    // This lengthens the rewarded run from 1 to 2 without an event, so the next tracked check
    // reports 3 while the interstitial one reports 2.
    EXPECT_TRUE(bench.ads->isRewardReady());
    check(true);

    const auto summary = [](const std::vector<RecordingTracker::Event>& events) {
        std::vector<Parameters> found;
        for (const auto& event : events)
            found.push_back(event.parameters);
        return found;
    };
    // The answers are no, no, yes, untracked yes, yes. The count restarts at 1 when the answer
    // flips, which gives 1, 2, 1 and then 3, the 2 having gone to the untracked check.
    const std::vector<Parameters> rewards {{{"canShow", "False"}, {"numCount", "1"}},
        {{"canShow", "False"}, {"numCount", "2"}}, {{"canShow", "True"}, {"numCount", "1"}},
        {{"canShow", "True"}, {"numCount", "3"}}};
    EXPECT_EQ(summary(bench.tracker.Named("CanShowReward")), rewards);
    const std::vector<Parameters> interstitials {{{"canShow", "False"}, {"numCount", "1"}},
        {{"canShow", "False"}, {"numCount", "2"}}, {{"canShow", "True"}, {"numCount", "1"}},
        {{"canShow", "True"}, {"numCount", "2"}}};
    EXPECT_EQ(summary(bench.tracker.Named("CanShowInterstitial")), interstitials);
}

TEST(AdManager, ANegativeCheckPreloadsWhenTheConfigAsks)
{
    for (const bool preLoadBeforeCheck : {false, true}) {
        SCOPED_TRACE(preLoadBeforeCheck);
        AdBench bench;
        bench.switches.preLoadBeforeCheck = preLoadBeforeCheck;
        bench.Start({FullEntry("A")});
        // The start has already preloaded both formats; without this the list would not show what
        // the checks alone cause.
        bench.network.calls.clear();
        EXPECT_FALSE(bench.ads->canShowRewardAd(true));
        EXPECT_FALSE(bench.ads->canShowRewardAd(false)); // untracked: never preloads
        EXPECT_FALSE(bench.ads->canShowInterstitialAd());
        bench.network.rewardReady["A"] = true;
        EXPECT_TRUE(bench.ads->canShowRewardAd(true));
        // Of the four checks, the tracked rewarded one and the interstitial one that answered no
        // each ask for their own format. The untracked no and the final yes add nothing.
        const Calls expected = preLoadBeforeCheck ? Calls {"A:preloadReward", "A:preloadInterstitial"} : Calls {};
        EXPECT_EQ(bench.network.calls, expected);
    }
}

TEST(AdManager, PreloadsEachFormatEveryIntervalReadAnew)
{
    struct Case {
        int interval;
        int expectedAfter13Seconds;
    };
    // One preload at the start, then one per interval for the whole run.
    for (const Case& c : {Case {4, 4}, Case {0, 1}, Case {-2, 1}}) {
        SCOPED_TRACE(c.interval);
        AdBench bench;
        bench.switches.adLoadInterval = c.interval;
        bench.Start({FullEntry("A")});
        EXPECT_EQ(bench.network.Count("A:preloadReward"), 1);
        // With an interval of 4 the rounds fall at 0, 4, 8 and 12 seconds, so 13 seconds hold
        // four. Zero and negative intervals leave just the round at the start.
        bench.Advance(13);
        EXPECT_EQ(bench.network.Count("A:preloadReward"), c.expectedAfter13Seconds);
        EXPECT_EQ(bench.network.Count("A:preloadInterstitial"), c.expectedAfter13Seconds);
    }

    // The record in force is read at every round: a new interval takes over at the next wait.
    AdBench bench;
    bench.switches.adLoadInterval = 4;
    bench.Start({FullEntry("A")});
    // The new interval comes as a newly published record, because changing the bench's switches
    // after the start has no effect.
    auto later = std::make_shared<AdSwitches>();
    later->adLoadInterval = 10;
    bench.published = later;
    bench.Advance(4.1); // the second round, which waits 10 s
    EXPECT_EQ(bench.network.Count("A:preloadReward"), 2);
    // The time is now 13.9 s. Under the old interval, rounds at 8 and 12 s would have raised the
    // count; the third is due at about 14 s, ten seconds after the second.
    bench.Advance(9.8);
    EXPECT_EQ(bench.network.Count("A:preloadReward"), 2);
    bench.Advance(0.4);
    EXPECT_EQ(bench.network.Count("A:preloadReward"), 3);
}

TEST(AdManager, ManualPreloadsNeedTheConfigsSwitchAndMayIgnoreReadiness)
{
    AdBench bench;
    bench.Start({FullEntry("A")});
    bench.network.calls.clear();
    bench.ads->preloadADIngoreReady();
    EXPECT_TRUE(bench.network.calls.empty());
    bench.switches.manualLoad = true;
    bench.Start({}); // a second start changes nothing; the switches were copied at the first
    bench.ads->preloadADIngoreReady();
    EXPECT_TRUE(bench.network.calls.empty());

    // A fresh bench is needed, since the switch must be on before the first start.
    AdBench manual;
    manual.switches.manualLoad = true;
    manual.Start({FullEntry("A")});
    manual.network.calls.clear();
    manual.ads->preloadADIngoreReady();
    manual.ads->preloadAd(false);
    // The trailing "!" marks a preload that ignores readiness. Both manual calls ask for both
    // formats, the rewarded video first.
    EXPECT_EQ(manual.network.calls,
        (Calls {"A:preloadReward!", "A:preloadInterstitial!", "A:preloadReward", "A:preloadInterstitial"}));
}

TEST(AdManager, PreloadAfterCloseRunsTheCallersHandlerFirstEvenWhenItFails)
{
    struct Case {
        const char* what;
        bool reward;
        bool dismiss;
        bool handlerThrows;
    };
    for (const Case& c : {Case {"reward close", true, false, false}, Case {"reward dismiss", true, true, false},
             Case {"interstitial close, failing handler", false, false, true},
             Case {"reward close, failing handler", true, false, true}}) {
        SCOPED_TRACE(c.what);
        AdBench bench;
        bench.switches.preloadAfterClose = true;
        bench.Start({FullEntry("A")});
        bench.network.rewardReady["A"] = bench.network.interstitialReady["A"] = true;
        auto listener = std::make_shared<AdShowListener>();
        Calls order;
        // The handler empties the call list, which proves the order: a preload made before the
        // handler would be wiped, so one found afterwards must have come later. It notes its run
        // before throwing, so a failing handler is still seen.
        const auto handler = [&order, &bench, &c](std::string_view) {
            order.push_back("handler");
            bench.network.calls.clear();
            if (c.handlerThrows)
                throw std::runtime_error("broken reward");
        };
        (c.dismiss ? listener->onDissmissListener : listener->onCloseListener) = handler;
        if (c.reward)
            bench.ads->ShowRewardBasedVideoWithKey(listener, "BuyLive");
        else
            bench.ads->ShowInterstitialWithKey(listener, "OverLevel");
        // The adapter gets the caller's own listener object, so firing that object below stands
        // for the network reporting the close.
        ASSERT_EQ(bench.network.lastShowListener, listener);

        LogCapture log;
        if (c.dismiss)
            listener->onDissmiss("unit");
        else
            listener->onClose("unit");
        EXPECT_EQ(order, Calls {"handler"});
        // Just the format that was closed is loaded again, not both.
        EXPECT_EQ(bench.network.calls, Calls {c.reward ? "A:preloadReward" : "A:preloadInterstitial"});
        // A handler's exception is caught and logged with its message instead of reaching whoever
        // reported the close; if it escaped, the preload would be lost.
        EXPECT_EQ(log.Contains(LogLevel::Error, "broken reward"), c.handlerThrows);
    }
}

TEST(AdManager, ShowsAreTrackedCountedAndHandedOnWithOrWithoutAListener)
{
    struct Case {
        bool preloadAfterClose;
        bool reward;
        bool listenerGiven;
        bool adapterGetsListener;
    };
    // A rewarded video asked for without a listener and without a preload after close reaches
    // the adapter without one; an interstitial always gets one.
    for (const Case& c : {Case {false, true, false, false}, Case {true, true, false, true},
             Case {false, false, false, true}, Case {false, true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.preloadAfterClose << c.reward << c.listenerGiven);
        AdBench bench;
        bench.switches.preloadAfterClose = c.preloadAfterClose;
        bench.Start({FullEntry("A")});
        bench.network.rewardReady["A"] = bench.network.interstitialReady["A"] = true;
        auto listener = c.listenerGiven ? std::make_shared<AdShowListener>() : nullptr;
        if (c.reward)
            bench.ads->ShowRewardBasedVideoWithKey(listener, "Wheel");
        else
            bench.ads->ShowInterstitialWithKey(listener, "OverLevel");
        EXPECT_EQ(bench.network.Count(c.reward ? "A:showReward:Wheel" : "A:showInterstitial:OverLevel"), 1);
        EXPECT_EQ(bench.network.lastShowHadListener, c.adapterGetsListener);
        EXPECT_EQ(bench.tracker.Named(c.reward ? "RewardVideo_ReqeustShow" : "Interstitial_RequestShow").size(), 1u);
    }

    // The lifetime counts survive a restart.
    auto store = std::shared_ptr<KeyValueStore>(KeyValueStore::InMemory());
    {
        // The inner scope ends this bench before the next one opens the same store, as a restart
        // would.
        AdBench bench(store);
        bench.Start({FullEntry("A")});
        bench.ads->ShowRewardBasedVideoWithKey(nullptr, "BuyLive");
        bench.ads->ShowInterstitialWithKey(nullptr, "OverLevel");
    }
    AdBench again(store);
    again.Start({FullEntry("A")});
    again.ads->ShowRewardBasedVideoWithKey(nullptr, "BuyLive");
    // One rewarded show in each of the two runs makes 2; the interstitial was shown in the first
    // run alone and stays at 1.
    EXPECT_EQ(store->GetInt(AdManager::kRewardShowCountKey), 2);
    EXPECT_EQ(store->GetInt(AdManager::kInterstitialShowCountKey), 1);
}

TEST(AdManager, ShowCountsStopAtTheLargestIntAndStartAgainFromDamage)
{
    // At 2147483647 one more would overflow a 32-bit int, so the count stays there. A stored -3
    // cannot be a count and is taken as 0, so the show makes it 1 and not -2.
    struct Case {
        int stored;
        int after;
    };
    for (const Case& c : {Case {2147483647, 2147483647}, Case {-3, 1}}) {
        SCOPED_TRACE(c.stored);
        auto store = std::shared_ptr<KeyValueStore>(KeyValueStore::InMemory());
        store->SetInt(AdManager::kRewardShowCountKey, c.stored);
        store->SetInt(AdManager::kInterstitialShowCountKey, c.stored);
        AdBench bench(store);
        bench.Start({FullEntry("A")});
        bench.ads->ShowRewardBasedVideoWithKey(nullptr, "BuyLive");
        bench.ads->ShowInterstitialWithKey(nullptr, "OverLevel");
        EXPECT_EQ(store->GetInt(AdManager::kRewardShowCountKey), c.after);
        EXPECT_EQ(store->GetInt(AdManager::kInterstitialShowCountKey), c.after);
    }
}

TEST(AdManager, PreloadBeforeShowAsksForBothFormatsFirst)
{
    AdBench bench;
    bench.switches.preloadBeforeShow = true;
    bench.Start({FullEntry("A")});
    bench.network.rewardReady["A"] = true;
    bench.network.calls.clear();
    bench.ads->ShowRewardBasedVideoWithKey(nullptr, "BuyLive");
    // Both preloads come before the show, the interstitial first, even though a rewarded video is
    // wanted and ready.
    EXPECT_EQ(bench.network.calls, (Calls {"A:preloadInterstitial", "A:preloadReward", "A:showReward:BuyLive"}));
}

TEST(AdManager, PlacesTheNativeBlockFromItsCentreAndSize)
{
    // Left is the centre's x less half the width; top is the screen height less the centre's y
    // less half the height. First case: 440 - 150 = 290 and 1920 - 960 - 100 = 860. Sizes lose
    // their fraction before halving: 301.7 becomes 301, its half 150, and 540 - 150 = 390. A bound
    // of 10 moves the left and top edges in by 10 and shortens each side by 10, so the right and
    // bottom edges stay put.
    struct Case {
        const char* what;
        NativeArea area;
        int bound;
        std::vector<float> expected; // left, top, width, height
        bool positionError;
    };
    // Screen 1080 x 1920; the centre counts from the bottom-left corner.
    const Case cases[] = {
        {"centred 100 px left of the middle, 300 wide", {{440, 960}, {300, 200}}, 0, {290, 860, 300, 200}, false},
        {"bound insets the block", {{540, 300}, {600, 401}}, 10, {250, 1430, 590, 391}, false},
        {"odd sizes round the half down", {{540, 960}, {301.7f, 99.9f}}, 0, {390, 911, 301, 99}, false},
        {"a centre off the screen is logged and passed on", {{1200, 960}, {100, 100}}, 0, {1150, 910, 100, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdBench bench;
        bench.Start({FullEntry("A")});
        LogCapture log;
        bench.ads->showNative(c.area, c.bound, 3, "AdBubble");
        EXPECT_EQ(bench.network.lastNative, c.expected);
        EXPECT_EQ(log.Contains(LogLevel::Error, "原生的播放位置可能有误！请及时修复"), c.positionError);
        EXPECT_TRUE(bench.ads->IsShowingNative());
    }

    // The canvas fills the screen; the last request comes back after a hide.
    AdBench bench;
    bench.screen = {540, 960};
    bench.Start({FullEntry("A")});
    // A Rect gives its left and top directly, with y counted from the top. The screen is half the
    // canvas size here, so every value is halved: 100, 1520, 400, 200 become 50, 760, 200, 100.
    bench.ads->showNative(Rect {100, 1520, 400, 200}, 0, 0, "Native_GameEnd");
    const std::vector<float> placed {50, 760, 200, 100};
    EXPECT_EQ(bench.network.lastNative, placed);
    bench.ads->hideNative();
    EXPECT_FALSE(bench.ads->IsShowingNative());
    // Cleared so that the placement compared below can only come from showLastNative.
    bench.network.lastNative.clear();
    bench.ads->showLastNative();
    EXPECT_EQ(bench.network.lastNative, placed);
    EXPECT_EQ(bench.network.calls.back(), "A:showNative");
}

TEST(AdManager, RemembersTheFirstEntryForTheNextLaunchsEarlySplash)
{
    struct Case {
        const char* what;
        std::optional<bool> savedSplash; // none: no earlier launch
        int earlySplashes;
    };
    for (const Case& c : {Case {"first launch ever", std::nullopt, 0}, Case {"saved with splash", true, 1},
             Case {"saved without splash", false, 0}}) {
        SCOPED_TRACE(c.what);
        auto store = std::shared_ptr<KeyValueStore>(KeyValueStore::InMemory());
        if (c.savedSplash) {
            AdBench earlier(store);
            AdConfig first = FullEntry("A");
            first.enableSplash = *c.savedSplash;
            first.splashID = "saved-splash";
            // Two entries are given to show that the first is the one kept for the next launch.
            earlier.Start({first, FullEntry("B")});
        }
        AdBench bench(store);
        std::vector<std::string> early;
        // The action has to be set before PreProcess, which reads the saved entry and calls the
        // action with its splash id.
        bench.ads->SetPreSplashAction([&early](std::string_view id) { early.emplace_back(id); });
        bench.ads->PreProcess();
        EXPECT_EQ(early.size(), static_cast<std::size_t>(c.earlySplashes));
        if (c.earlySplashes) {
            EXPECT_EQ(early.front(), "saved-splash");
        }
        // An entry saved without splash is still read back; it merely triggers no early splash.
        EXPECT_EQ(bench.ads->FirstAdConfig().has_value(), c.savedSplash.has_value());
        // The early splash does not count as the facade's own: the start still asks for one.
        EXPECT_FALSE(bench.ads->SplashRequested());
        AdConfig next = FullEntry("C");
        next.appKey = "app-key-of-C";
        bench.Start({next});
        EXPECT_EQ(bench.network.Count("C:showSplash"), 1);
        // The start has replaced the entry saved by the earlier launch with its own first one.
        EXPECT_EQ(bench.ads->LoadSavedAdConfig()->appID, "C");
        // The app key is left out of the stored text, so code that reads the saved entry back
        // cannot rely on having it.
        EXPECT_EQ(store->GetString(AdManager::kSavedConfigKey).find("app-key-of-C"), std::string::npos);
    }
}

TEST(AdManager, AnUnreadableSavedEntryIsLoggedAndIgnored)
{
    // The first text is not JSON at all; the other two are valid JSON but not objects, and must be
    // turned down the same way.
    for (const char* saved : {"{not json", "[1, 2]", "\"text\""}) {
        SCOPED_TRACE(saved);
        auto store = std::shared_ptr<KeyValueStore>(KeyValueStore::InMemory());
        store->SetString(AdManager::kSavedConfigKey, saved);
        AdBench bench(store);
        bool early = false;
        bench.ads->SetPreSplashAction([&early](std::string_view) { early = true; });
        LogCapture log;
        bench.ads->PreProcess();
        EXPECT_FALSE(early);
        EXPECT_FALSE(bench.ads->FirstAdConfig());
        EXPECT_TRUE(log.Contains(LogLevel::Error, "解析本地广告配置出错"));
    }
}

TEST(AdManager, StartsOnceAndCopesWithNoEntries)
{
    AdBench bench;
    LogCapture log;
    bench.Start({});
    // A start without entries still counts as the start, which is why the later one with an entry
    // is ignored.
    EXPECT_TRUE(bench.ads->Started());
    EXPECT_FALSE(bench.ads->canShowRewardAd(true));
    // With no entry there is no adapter to hand these requests to; each must simply return.
    bench.ads->ShowRewardBasedVideoWithKey(nullptr, "BuyLive");
    bench.ads->ShowInterstitialWithKey(nullptr, "OverLevel");
    bench.ads->showNative(NativeArea {{540, 960}, {100, 100}}, 0, 0, "AdBubble");
    bench.ads->showSplash();
    bench.Advance(1);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "no ad entries"));
    // Nothing is saved from an empty list, so the next launch finds no entry for an early splash.
    EXPECT_TRUE(bench.store->GetString(AdManager::kSavedConfigKey).empty());

    // Later configs do not restart the chain.
    bench.Start({FullEntry("A")});
    EXPECT_TRUE(bench.network.calls.empty());
}

TEST(AdManager, ReturningToTheForegroundShowsASplashEachTimeWhenTheEntryAsks)
{
    // Three is one splash at the start plus one for each of the two returns. With enableSplash
    // off, enableReenterAd alone brings none.
    struct Case {
        bool enableSplash;
        bool enableReenterAd;
        int splashesAfterTwoReturns; // the one at the start included
    };
    for (const Case& c : {Case {true, true, 3}, Case {true, false, 1}, Case {false, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.enableSplash << c.enableReenterAd);
        AdBench bench;
        AdConfig entry = FullEntry("A");
        entry.enableSplash = c.enableSplash;
        entry.enableReenterAd = c.enableReenterAd;
        bench.Start({entry});
        // Focus that comes without having gone is no return.
        bench.focus.Notify(true);
        bench.Frame();
        for (int i = 0; i < 2; ++i) {
            // Losing focus and then regaining it makes one return; the frame after it lets work
            // put off until the next frame run before the count is read.
            bench.focus.Notify(false);
            bench.focus.Notify(true);
            bench.Frame();
        }
        EXPECT_EQ(bench.network.Count("A:showSplash"), c.splashesAfterTwoReturns);
    }
}

} // namespace
