/*
 * Drives MediationSdk through loads, shows and closes, and compares the callbacks it gives,
 * written as short strings, with the expected lists. A Network joins the SDK to an ad server on
 * loopback, a clock moved by hand and a Recorder that serves as its listeners. Time runs on two
 * tracks: HTTP answers are waited for in real time, while load delays and video lengths pass only
 * when the clock is advanced. Taking the recorded events empties the list, so an expectation
 * covers just what came since the last take. Callbacks scripted onto another thread must be waited
 * for before they are read.
 */
#include "engine/core/clock.h"
#include "engine/core/dispatcher.h"
#include "engine/net/http_client.h"
#include "engine/platform/mediation_sdk.h"
#include "tests/support/ad_server/loopback_ad_server.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include <thread>

namespace {

using Events = std::vector<std::string>;

/// Writes each callback as "<name>:<unit>[:detail]" and the thread it came on.
struct Recorder final : MediationSdk::InitListener,
                        MediationSdk::RewardListener,
                        MediationSdk::InterstitialListener,
                        MediationSdk::BannerListener {
    // Both lists grow under one lock, so the thread at an index is the one that delivered the
    // event at that index, even when callbacks come from outside the test's thread.
    void Add(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        threads.push_back(std::this_thread::get_id());
    }
    /// The events so far; forgets them and their threads.
    Events Take()
    {
        // Both lists are emptied under the same lock, so they stay equal in length. A second call
        // with no callback in between returns an empty list.
        std::lock_guard lock(mutex);
        threads.clear();
        return std::exchange(events, {});
    }

    void onSuccess() override { Add("start"); }
    void onFail(const std::string& message) override { Add("startFail:" + message); }
    void onRewardedVideoAdLoaded(const std::string& unit) override { Add("loaded:" + unit); }
    // Only this load failure keeps its code and message, as in "loadFail:r:1001 SDK not started".
    // The interstitial and banner ones drop both, so tests can check no more than the unit there.
    void onRewardedVideoAdLoadFail(const std::string& unit, int code, const std::string& message) override
    {
        Add("loadFail:" + unit + ":" + std::to_string(code) + " " + message);
    }
    void onRewardedVideoAdPlayStart(const std::string& unit, const AdImpressionInfo&) override { Add("start:" + unit); }
    void onRewardedVideoAdPlayEnd(const std::string& unit, const AdImpressionInfo&) override { Add("end:" + unit); }
    void onRewardedVideoAdPlayFail(const std::string& unit, int, const std::string&) override { Add("playFail:" + unit); }
    void onRewardedVideoAdPlayClicked(const std::string& unit, const AdImpressionInfo&) override { Add("click:" + unit); }
    void onReward(const std::string& unit, const AdImpressionInfo&) override { Add("reward:" + unit); }
    void onRewardedVideoAdPlayClosed(const std::string& unit, bool isReward, const AdImpressionInfo&) override
    {
        Add("closed:" + unit + (isReward ? ":rewarded" : ":unrewarded"));
    }
    // Shares the "loaded:" prefix with rewarded videos, so only the unit name tells the two apart
    // in a list. Banner events have prefixes of their own for loading, failing and clicks.
    void onInterstitialAdLoad(const std::string& unit) override { Add("loaded:" + unit); }
    void onInterstitialAdLoadFail(const std::string& unit, int, const std::string&) override { Add("loadFail:" + unit); }
    void onInterstitialAdShow(const std::string& unit, const AdImpressionInfo&) override { Add("show:" + unit); }
    void onInterstitialAdFailedToShow(const std::string& unit) override { Add("showFail:" + unit); }
    void onInterstitialAdClose(const std::string& unit, const AdImpressionInfo&) override { Add("closed:" + unit); }
    void onInterstitialAdClick(const std::string& unit, const AdImpressionInfo&) override { Add("click:" + unit); }
    void onAdLoad(const std::string& unit) override { Add("bannerLoaded:" + unit); }
    void onAdLoadFail(const std::string& unit, int, const std::string&) override { Add("bannerFail:" + unit); }
    void onAdImpress(const std::string& unit, const AdImpressionInfo&) override { Add("impress:" + unit); }
    void onAdClick(const std::string& unit, const AdImpressionInfo&) override { Add("bannerClick:" + unit); }

    // Guards events and threads. A test that reads a list directly, without Take, must first be
    // sure that no callback is still running.
    std::mutex mutex;
    Events events;
    std::vector<std::thread::id> threads;
};

/// The placements the tests' ad server fills.
const std::vector<std::string> kPlacements {"r", "i", "b", "n", "s", "broken", "fails", "silent"};

/// A started network on a manual clock whose ads come from an ad server on loopback: loads
/// take 2 s, videos 10 s, interstitials 4 s.
struct Network {
    /// Served by `serverUrl` when given, else by the tests' own ad server.
    explicit Network(std::optional<std::string> serverUrl = std::nullopt)
    {
        MediationSdk::Options options;
        options.appId = "app";
        options.appKey = "key";
        options.http = &http;
        // Any given value replaces the fixture's own server, even an empty std::string(); only
        // nullopt falls back to it.
        options.serverUrl = serverUrl.value_or(server.Url());
        options.creativeDir = pictures.Path();
        options.loadSeconds = 2;
        options.rewardedSeconds = 10;
        options.interstitialSeconds = 4;
        options.splashSeconds = 3;
        sdk = std::make_unique<MediationSdk>(clock, options);
        sdk->SetRewardListener(recorder);
        sdk->SetInterstitialListener(recorder);
        sdk->SetBannerListener(recorder);
        sdk->Start("app", "key", recorder);
        // Start reports before it returns, so its event is dropped here and a test's first Take
        // holds only what the test itself caused.
        recorder->Take();
    }
    /// Steps of 0.1 s; before each, the ad server's answers are let in (real time, no game time).
    void Advance(double seconds)
    {
        // Adding a half before the cut to int rounds to the nearest step, so a product that lands
        // a hair under a whole number does not lose one. Advance(2.1) makes 21 steps and
        // Advance(10.5) makes 105.
        for (int frame = 0; frame < static_cast<int>(seconds * 10 + 0.5); ++frame) {
            // Waiting before the clock moves ties an answer to the game time at which it was asked
            // for, so a slow machine does not shift when a load completes.
            AwaitAnswers();
            clock.Advance(0.1);
            sdk->Update();
        }
    }
    void AwaitAnswers()
    {
        // The dispatcher is drained on the test's own thread while polling; without that, answers
        // handed to it would not reach the SDK. A wait that does not succeed is recorded as a
        // failure, but the test carries on.
        EXPECT_TRUE(PollUntil([this] { return sdk->RequestsInFlight() == 0; }, [this] { dispatcher.Drain(); }));
    }
    // The order of the members matters. The dispatcher must exist before the HTTP client built on
    // it, and the SDK comes last so that it is destroyed first, while the clock, the client and
    // the picture folder it was given still exist.
    LoopbackAdServer server {kPlacements};
    MainThreadDispatcher dispatcher;
    HttpClient http {dispatcher, HttpClient::Options {}};
    TempDir pictures;
    GameClock clock;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // Held by pointer because it can be made only in the constructor's body, once the options are
    // filled in.
    std::unique_ptr<MediationSdk> sdk;
};

TEST(MediationSdk, StartsOnlyForTheAccountItKnows)
{
    struct Case {
        const char* known;
        const char* appId;
        const char* appKey;
        bool started;
    };
    for (const Case& c : {Case {"app", "app", "key", true}, Case {"app", "app", "other", false},
             Case {"app", "other", "key", false}, Case {"", "", "key", false}}) {
        SCOPED_TRACE(testing::Message() << c.known << "/" << c.appId << "/" << c.appKey);
        GameClock clock;
        MediationSdk::Options options;
        options.appId = c.known;
        options.appKey = "key";
        MediationSdk sdk(clock, options);
        auto recorder = std::make_shared<Recorder>();
        sdk.SetRewardListener(recorder);
        sdk.Start(c.appId, c.appKey, recorder);
        EXPECT_EQ(sdk.Started(), c.started);
        const Events events = recorder->Take();
        // A start gives exactly one callback, whether it succeeds or fails, and it has come by the
        // time Start returns.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0] == "start", c.started) << events[0];
        // Nothing loads for an app that did not start.
        sdk.LoadRewardedVideo("r", {});
        // Without a start the load fails inside the call itself. After a start the list is empty,
        // because the clock has not moved and the load is still pending.
        EXPECT_EQ(recorder->Take(), c.started ? Events {} : Events {"loadFail:r:1001 SDK not started"});
    }
}

TEST(MediationSdk, ARewardedVideoLoadsAfterItsDelayAndRewardsOnlyARunToTheEnd)
{
    struct Case {
        const char* what;
        const char* script;
        double watchSeconds;
        Events expected;
    };
    // The video lasts 10 s, so 10.5 s runs past its end and 6 s does not. The third case separates
    // reaching the end from being rewarded: "end" still comes, but "reward" does not.
    const Case cases[] = {
        {"watched to the end", "", 10.5, {"start:r", "end:r", "reward:r", "closed:r:rewarded"}},
        {"closed early", "", 6, {"start:r", "closed:r:unrewarded"}},
        {"a placement that does not reward", "reward=no", 10.5, {"start:r", "end:r", "closed:r:unrewarded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Network network;
        if (*c.script)
            network.sdk->Script("r", PlacementScript::Parse(c.script).Value());
        network.sdk->LoadRewardedVideo("r", {});
        // 1.9 s stops one step short of the 2 s load time and the next 0.2 s ends one step past
        // it. Keeping off the exact boundary means that rounding in the summed 0.1 s steps cannot
        // decide the result.
        network.Advance(1.9);
        EXPECT_FALSE(network.sdk->IsRewardedVideoReady("r"));
        network.Advance(0.2);
        EXPECT_TRUE(network.sdk->IsRewardedVideoReady("r"));
        // Readiness is kept by kind: a unit loaded as a rewarded video does not count as a ready
        // interstitial.
        EXPECT_FALSE(network.sdk->IsInterstitialReady("r"));
        EXPECT_EQ(network.recorder->Take(), Events {"loaded:r"});

        network.sdk->ShowRewardedVideo("r");
        EXPECT_FALSE(network.sdk->IsRewardedVideoReady("r")); // shown once
        ASSERT_TRUE(network.sdk->Showing());
        network.Advance(c.watchSeconds);
        const bool ended = c.watchSeconds >= 10;
        // For a rewarded video, closable tells whether it has run out, not whether CloseFullScreen
        // works. At 6 s it is false, yet the call below still takes the video down, unrewarded.
        EXPECT_EQ(network.sdk->Showing()->closable, ended);
        network.sdk->CloseFullScreen();
        EXPECT_FALSE(network.sdk->Showing());
        EXPECT_EQ(network.recorder->Take(), c.expected);
    }
}

TEST(MediationSdk, ScriptedPlacementsFailAsARealNetworkDoes)
{
    Network network;
    network.sdk->Script("fails", PlacementScript::Parse("load=fail:2001:no fill").Value());
    network.sdk->Script("silent", PlacementScript::Parse("load=silent").Value());
    // This one loads normally and fails only when shown, so it appears as "loaded" first and as
    // "playFail" later.
    network.sdk->Script("broken", PlacementScript::Parse("show=fail").Value());
    for (const char* unit : {"fails", "silent", "broken"})
        network.sdk->LoadRewardedVideo(unit, {});
    // 60 s is thirty times the load time, which shows that the silent placement gives no callback
    // at all rather than a late one.
    network.Advance(60);
    EXPECT_EQ(network.recorder->Take(), (Events {"loaded:broken", "loadFail:fails:2001 no fill"}));
    EXPECT_FALSE(network.sdk->IsRewardedVideoReady("silent"));
    network.sdk->ShowRewardedVideo("broken");
    // Showing a unit whose load failed ends in the same "playFail" as a scripted show failure.
    network.sdk->ShowRewardedVideo("fails");
    EXPECT_FALSE(network.sdk->Showing());
    EXPECT_EQ(network.recorder->Take(), (Events {"playFail:broken", "playFail:fails"}));
}

TEST(MediationSdk, ScriptsAreReadFromTheirText)
{
    struct Case {
        const char* text;
        bool valid;
        PlacementScript::Load load;
        int code;
        bool rewarded;
        bool otherThread;
        std::optional<int> firm;
    };
    using Load = PlacementScript::Load;
    // Parts are split at semicolons, and a trailing one is accepted. A failing load that names no
    // code gets 3001, and rewarding is on unless switched off. Rejected are an unknown load value,
    // a code or firm that is not a number, and a key without "=". In the rejected cases the
    // columns after valid are only filler, as the loop moves on before reading them.
    for (const Case& c : {Case {"", true, Load::Succeed, 0, true, false, {}},
             Case {"load=fail:3002:timeout;thread=other", true, Load::Fail, 3002, true, true, {}},
             Case {"load=fail", true, Load::Fail, 3001, true, false, {}},
             Case {"reward=no;firm=15;", true, Load::Succeed, 0, false, false, 15},
             Case {"load=silent", true, Load::Silent, 0, true, false, {}}, Case {"load=maybe", false, Load::Succeed, 0, true, false, {}},
             Case {"firm=x", false, Load::Succeed, 0, true, false, {}},
             Case {"reward", false, Load::Succeed, 0, true, false, {}},
             Case {"load=fail:abc", false, Load::Succeed, 0, true, false, {}}}) {
        SCOPED_TRACE(c.text);
        const Result<PlacementScript> script = PlacementScript::Parse(c.text);
        ASSERT_EQ(script.Ok(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(script.Value().load, c.load);
        EXPECT_EQ(script.Value().failCode, c.code);
        EXPECT_EQ(script.Value().rewarded, c.rewarded);
        EXPECT_EQ(script.Value().otherThread, c.otherThread);
        EXPECT_EQ(script.Value().networkFirmId, c.firm);
    }
}

TEST(MediationSdk, CallbacksOfAScriptedPlacementComeInOrderFromAnotherThread)
{
    Network network;
    network.sdk->Script("r", PlacementScript::Parse("thread=other").Value());
    network.sdk->LoadRewardedVideo("r", {});
    network.Advance(2.1);
    network.sdk->ShowRewardedVideo("r");
    network.Advance(10.5);
    network.sdk->CloseFullScreen();
    // The callbacks run on another thread, so some may still be on their way when CloseFullScreen
    // returns. Reading the lists before this wait could miss the last ones.
    network.sdk->WaitForCallbacks();
    // Copied before Take, which clears the thread ids along with the events.
    const std::vector<std::thread::id> threads = network.recorder->threads;
    EXPECT_EQ(network.recorder->Take(), (Events {"loaded:r", "start:r", "end:r", "reward:r", "closed:r:rewarded"}));
    ASSERT_EQ(threads.size(), 5u);
    for (const auto& id : threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(MediationSdk, BannersAndNativeBlocksStandWhereTheyWereShown)
{
    Network network;
    network.sdk->LoadBanner("b", {{"banner_ad_size", "864x135"}});
    network.sdk->ShowBanner("b", ScreenRect {81, 1777, 918, 143}); // not loaded yet: nothing
    EXPECT_FALSE(network.sdk->BannerShown());
    network.Advance(2.1);
    network.sdk->ShowBanner("b", ScreenRect {81, 1777, 918, 143});
    ASSERT_TRUE(network.sdk->BannerShown());
    EXPECT_EQ(network.sdk->BannerShown()->rect, (ScreenRect {81, 1777, 918, 143}));
    // Hiding keeps both the loaded banner and its place, so the next ShowBanner needs neither a
    // new load nor a rectangle.
    network.sdk->HideBanner("b");
    EXPECT_FALSE(network.sdk->BannerShown());
    network.sdk->ShowBanner("b"); // again where it was
    ASSERT_TRUE(network.sdk->BannerShown());
    EXPECT_EQ(network.sdk->BannerShown()->rect.y, 1777);
    network.sdk->ClickBanner();
    // The two impressions belong to the two shows after the load. The early ShowBanner left none,
    // and hiding gives no callback.
    EXPECT_EQ(network.recorder->Take(), (Events {"bannerLoaded:b", "impress:b", "impress:b", "bannerClick:b"}));

    bool ready = false;
    network.sdk->IsNativeReady([&ready](bool answer) { ready = answer; });
    EXPECT_FALSE(ready); // no native placement yet
    network.sdk->InitNative("n");
    // The answer may come as late as the wait below, so the lambda writes to a local that outlives
    // it.
    network.sdk->IsNativeReady([&ready](bool answer) { ready = answer; });
    network.AwaitAnswers();
    EXPECT_TRUE(ready);
    // The numbers go in as width, height, top, left: 800, 400, 1100, 140 becomes the rectangle
    // {140, 1100, 800, 400}.
    network.sdk->LoadNativeAutoShow(800, 400, 1100, 140, "AdBubble");
    EXPECT_FALSE(network.sdk->NativeShown()); // shown once it has come
    // Native blocks do not wait out the load time: the server's answer is enough, with the clock
    // standing still.
    network.AwaitAnswers();
    ASSERT_TRUE(network.sdk->NativeShown());
    EXPECT_EQ(network.sdk->NativeShown()->rect, (ScreenRect {140, 1100, 800, 400}));
    network.sdk->DestroyNative();
    EXPECT_FALSE(network.sdk->NativeShown());
}

TEST(MediationSdk, ImpressionsCarryTheRevenueFieldsAsJson)
{
    Network network;
    network.sdk->Script("i", PlacementScript::Parse("firm=8").Value());
    network.sdk->LoadInterstitial("i", {});
    network.Advance(2.1);
    network.sdk->ShowInterstitial("i");
    ASSERT_TRUE(network.sdk->Showing());
    const AdImpressionInfo info = network.sdk->Showing()->info;
    const nlohmann::json json = nlohmann::json::parse(info.ToJson());
    EXPECT_EQ(json.at("network_firm_id"), 8);
    EXPECT_EQ(json.at("adunit_id"), "i");
    EXPECT_EQ(json.at("currency"), "CNY");
    EXPECT_GT(json.at("publisher_revenue").get<double>(), 0);
    // The price is for a thousand impressions and the revenue for one, hence the factor.
    EXPECT_NEAR(json.at("adsource_price").get<double>(), info.publisher_revenue * 1000, 0.01);
    EXPECT_FALSE(json.at("adsource_id").get<std::string>().empty());
    // An interstitial may be closed as soon as it shows; it has no reward to lose.
    network.sdk->CloseFullScreen();
    EXPECT_EQ(network.recorder->Take(), (Events {"loaded:i", "show:i", "closed:i"}));
}

TEST(MediationSdk, TheSplashRunsItsCountdownAndGoesByItself)
{
    Network network;
    network.sdk->ShowSplash("s");
    EXPECT_FALSE(network.sdk->Showing()); // not before the server has served it
    network.AwaitAnswers();
    ASSERT_TRUE(network.sdk->Showing());
    EXPECT_EQ(network.sdk->Showing()->kind, MediationSdk::Kind::Splash);
    // Just past the 3 s countdown. Nothing calls CloseFullScreen, so the splash must have ended by
    // itself.
    network.Advance(3.1);
    EXPECT_FALSE(network.sdk->Showing());

    // One that comes once the game has gone on without it stays away.
    network.sdk->ShowSplash("s");
    // Moves the clock directly, because Network::Advance would let the answer in before the first
    // step. Here 3.5 s pass first, and the answer is taken in only afterwards, too late to show.
    network.clock.Advance(3.5);
    network.AwaitAnswers();
    EXPECT_FALSE(network.sdk->Showing());

    // No account on the device: no splash either.
    GameClock clock;
    MediationSdk unknown(clock, MediationSdk::Options {});
    unknown.ShowSplash("s");
    EXPECT_FALSE(unknown.Showing());
}

TEST(MediationSdk, WithoutAnAdServerEveryLoadFailsWithItsCodeAndNothingShows)
{
    ReservedPort nowhere;
    for (const std::string& url : {nowhere.Url("/ads"), std::string()}) {
        SCOPED_TRACE(url);
        Network network(url);
        network.sdk->InitNative("n");
        network.sdk->LoadRewardedVideo("r", {});
        network.sdk->LoadInterstitial("i", {});
        network.sdk->LoadBanner("b", {{"banner_ad_size", "864x135"}});
        network.sdk->ShowSplash("s");
        network.sdk->LoadNativeAutoShow(800, 400, 1100, 140, "AdBubble");
        // Optional, so that an answer of false can be told from no answer at all.
        std::optional<bool> nativeReady;
        network.sdk->IsNativeReady([&nativeReady](bool answer) { nativeReady = answer; });
        network.Advance(2.1);
        Events failed = network.recorder->Take();
        // Sorted because the order among different units is not part of this check. The count of
        // three also shows that the splash and the native block fail without an event to these
        // listeners.
        std::sort(failed.begin(), failed.end());
        ASSERT_EQ(failed.size(), 3u);
        EXPECT_EQ(failed[0], "bannerFail:b");
        EXPECT_EQ(failed[1], "loadFail:i");
        EXPECT_TRUE(failed[2].starts_with("loadFail:r:2001 network error")) << failed[2];
        EXPECT_FALSE(network.sdk->IsRewardedVideoReady("r"));
        // Showing a banner that did not load is silent, while the rewarded video reports
        // "playFail", so the list below holds one event.
        network.sdk->ShowBanner("b", ScreenRect {81, 1777, 918, 143});
        network.sdk->ShowRewardedVideo("r");
        EXPECT_EQ(network.recorder->Take(), Events {"playFail:r"});
        EXPECT_FALSE(network.sdk->BannerShown());
        EXPECT_FALSE(network.sdk->Showing());
        EXPECT_FALSE(network.sdk->NativeShown());
        EXPECT_EQ(nativeReady, false);
    }
}

TEST(MediationSdk, TheServersFillDecidesTheLoadAndItsECpmIsTheRevenue)
{
    AdRoutes::Options options;
    // Each entry gives the network's id, its fill and its price per thousand. With a fill of 0 the
    // first is passed over despite its higher price, and the one at index 1 serves the ad at 37.5.
    options.placements["r"] = AdRoutes::Placement {"RewardedVideo", {{28, 0, 90}, {29, 1, 37.5}}};
    options.placements["none"] = AdRoutes::Placement {"Interstitial", {{28, 0, 90}}};
    LoopbackAdServer server(options);
    Network network(server.Url());
    network.sdk->LoadRewardedVideo("r", {});
    network.sdk->LoadInterstitial("none", {});
    network.sdk->LoadInterstitial("unknown", {});
    network.Advance(2.1);
    Events events = network.recorder->Take();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (Events {"loadFail:none", "loadFail:unknown", "loaded:r"}));
    network.sdk->ShowRewardedVideo("r");
    ASSERT_TRUE(network.sdk->Showing());
    const AdImpressionInfo& info = network.sdk->Showing()->info;
    // The first network never fills: the second, one rank down the waterfall, served it.
    EXPECT_EQ(info.network_firm_id, 29);
    EXPECT_EQ(info.adsource_index, 1);
    EXPECT_DOUBLE_EQ(info.adsource_price, 37.5);
    // 37.5 per thousand impressions is 37.5 / 1000 = 0.0375 for this one.
    EXPECT_DOUBLE_EQ(info.publisher_revenue, 0.0375);
    EXPECT_FALSE(info.product.empty());
    // Its picture was fetched and kept as the PNG the server made.
    ASSERT_FALSE(info.imagePath.empty());
    std::ifstream picture(info.imagePath, std::ios::binary);
    // Starts as eight zero bytes, so a missing or shorter file leaves some of them in place and
    // fails the comparison.
    std::string head(8, '\0');
    picture.read(head.data(), 8);
    EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(server.CountsOf("r").asked, 1);
    // An unfilled load still counts as asked, and it is asked once: the SDK does not try again by
    // itself within this time.
    EXPECT_EQ(server.CountsOf("none").asked, 1);
    EXPECT_EQ(server.CountsOf("none").filled, 0);
}

TEST(MediationSdk, AServerThatStopsAnsweringFailsTheNextLoads)
{
    // Held by pointer so that the test can stop it midway, while the Network that uses its address
    // lives on.
    auto server = std::make_unique<LoopbackAdServer>(kPlacements);
    Network network(server->Url());
    network.sdk->LoadBanner("b", {{"banner_ad_size", "864x135"}});
    network.Advance(2.1);
    // Shows that the server was answering until now, so the failure below comes from its going
    // away.
    EXPECT_EQ(network.recorder->Take(), Events {"bannerLoaded:b"});
    server.reset();
    network.sdk->LoadRewardedVideo("r", {});
    network.Advance(2.1);
    const Events events = network.recorder->Take();
    ASSERT_EQ(events.size(), 1u);
    // Only the unit and the code are fixed here; the message after them may vary.
    EXPECT_TRUE(events[0].starts_with("loadFail:r:2001")) << events[0];
}

} // namespace
