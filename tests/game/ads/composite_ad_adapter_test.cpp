/*
 * Checks how a chain of ad adapters, started from config entries through a class registry, spreads
 * requests over its members. Fake adapters write their calls to one shared network record, and the
 * tests set readiness there and compare the recorded calls. Adapters have to be registered before
 * the composite is initialised, because init looks up each entry's class. The last test drives the
 * debug adapter directly and checks what it reports to listeners.
 */
#include "engine/core/log.h"
#include "game/ads/composite_ad_adapter.h"
#include "game/ads/debug_ad_adapter.h"
#include "tests/game/ads/ad_fixture.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

/// A chain of fake adapters started from the entries, and what each request reached.
struct Chain {
    // Works in a fixed order: register the class, start the entries, then clear the record, so
    // that a test begins with a running chain and no calls.
    explicit Chain(const std::vector<AdConfig>& entries)
    {
        // The factory captures this, so a Chain has to stay where it was built; copying or moving
        // it would leave the factory pointing at the old network.
        registry.Register("FakeAdAdapter", [this] { return std::make_unique<FakeAdAdapter>(network); });
        composite.init(entries, registry);
        // Drops whatever starting the adapters recorded, so the expected lists hold only what the
        // request itself caused.
        network.calls.clear();
    }
    // Declared first and so destroyed last, after the composite whose adapters write to it.
    FakeNetwork network;
    AdAdapterRegistry registry;
    CompositeAdAdapter composite;
};

// Builds an entry with one or two formats switched on, chosen by member pointer. It relies on
// FakeEntry leaving the formats off, as the rows use a bare FakeEntry for an adapter that must be
// skipped.
AdConfig With(std::string appID, bool AdConfig::*flag, bool AdConfig::*second = nullptr)
{
    AdConfig config = FakeEntry(std::move(appID));
    config.*flag = true;
    if (second)
        config.*second = true;
    return config;
}

TEST(CompositeAdAdapter, RoutesEachRequestToTheAdaptersWhoseEntryEnablesItsFormat)
{
    struct Case {
        const char* what;
        std::vector<AdConfig> entries;
        // The app IDs given to the entries, which are also the prefixes in the recorded calls.
        std::vector<std::string> readyRewards;
        std::vector<std::string> readyInterstitials;
        std::function<void(CompositeAdAdapter&)> request;
        // Each call reads "appID:method", and reward and interstitial shows add the key they were
        // asked with, as in "B:showReward:BuyLive". Order matters.
        Calls expected;
    };
    const auto preloadReward = [](CompositeAdAdapter& chain) { chain.preloadRewardVideoAd(true, nullptr, false); };
    const auto preloadInterstitial
        = [](CompositeAdAdapter& chain) { chain.preloadInterstitialAd(1080, 1920, true, nullptr, false); };
    const auto showReward = [](CompositeAdAdapter& chain) { chain.showRewardVideo(nullptr, "BuyLive"); };
    const auto showInterstitial = [](CompositeAdAdapter& chain) { chain.showInterstitialAd(nullptr, "OverLevel"); };
    const Case cases[] = {
        {"preloads reach only reward-enabled adapters", {FakeEntry("A"), With("B", &AdConfig::enableReward)}, {}, {},
            preloadReward, {"B:preloadReward"}},
        {"interstitial preloads reach every enabled adapter in order",
            {With("A", &AdConfig::enableInterstitial), FakeEntry("B"), With("C", &AdConfig::enableInterstitial)}, {},
            {}, preloadInterstitial, {"A:preloadInterstitial", "C:preloadInterstitial"}},
        {"a reward show goes to the first ready adapter",
            {With("A", &AdConfig::enableReward), With("B", &AdConfig::enableReward)}, {"B"}, {}, showReward,
            {"B:showReward:BuyLive"}},
        {"a ready adapter whose entry has rewards off is passed over",
            {With("A", &AdConfig::enableInterstitial), With("B", &AdConfig::enableReward)}, {"A", "B"}, {}, showReward,
            {"B:showReward:BuyLive"}},
        {"a reward show with nothing ready does nothing", {With("A", &AdConfig::enableReward)}, {}, {}, showReward,
            {}},
        {"an interstitial show goes to the first ready one",
            {With("A", &AdConfig::enableInterstitial), With("B", &AdConfig::enableInterstitial)}, {}, {"A", "B"},
            showInterstitial, {"A:showInterstitial:OverLevel"}},
        {"an interstitial show passes over an enabled adapter with nothing ready",
            {With("A", &AdConfig::enableInterstitial), With("B", &AdConfig::enableInterstitial)}, {}, {"B"},
            showInterstitial, {"B:showInterstitial:OverLevel"}},
        {"the banner shows on the first banner adapter only",
            {With("A", &AdConfig::enableBanner), With("B", &AdConfig::enableBanner)}, {}, {},
            [](CompositeAdAdapter& chain) { chain.showBannerAd(0, 0, false, nullptr); }, {"A:showBanner"}},
        {"the banner hides on every banner adapter",
            {With("A", &AdConfig::enableBanner), FakeEntry("B"), With("C", &AdConfig::enableBanner)}, {}, {},
            [](CompositeAdAdapter& chain) { chain.hideBanner(); }, {"A:hideBanner", "C:hideBanner"}},
        {"native blocks go to the first native adapter",
            {FakeEntry("A"), With("B", &AdConfig::enableNative), With("C", &AdConfig::enableNative)}, {}, {},
            [](CompositeAdAdapter& chain) {
                // Show and hide run in one request, so the row proves that both land on B. C also
                // has native on but must see neither.
                chain.showNative(1, 2, 3, 4, "AdBubble");
                chain.hideNative();
            },
            {"B:showNative", "B:hideNative"}},
        {"the splash goes to the first splash adapter",
            {With("A", &AdConfig::enableReward), With("B", &AdConfig::enableSplash), With("C", &AdConfig::enableSplash)},
            {}, {}, [](CompositeAdAdapter& chain) { chain.showSplash(); }, {"B:showSplash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new chain for each row keeps readiness and calls from leaking into the next one.
        Chain chain(c.entries);
        // Readiness is set after init, so a row passes only if the composite asks at the time of
        // the request and keeps no earlier answer.
        for (const auto& id : c.readyRewards)
            chain.network.rewardReady[id] = true;
        for (const auto& id : c.readyInterstitials)
            chain.network.interstitialReady[id] = true;
        c.request(chain.composite);
        // Comparing the whole list also catches a surplus call, such as a second adapter showing
        // the same ad.
        EXPECT_EQ(chain.network.calls, c.expected);
    }
}

TEST(CompositeAdAdapter, ReadinessIsTrueAsSoonAsOneEnabledAdapterIsReady)
{
    Chain chain({With("A", &AdConfig::enableReward), With("B", &AdConfig::enableReward, &AdConfig::enableInterstitial),
        FakeEntry("C")});
    // A and B have rewards enabled, but an enabled format with nothing loaded doesn't count as
    // ready.
    EXPECT_FALSE(chain.composite.canShowRewardAd());
    EXPECT_FALSE(chain.composite.canShowInterstitialAd());
    chain.network.rewardReady["B"] = true;
    chain.network.interstitialReady["A"] = true; // A does not serve interstitials
    chain.network.interstitialReady["C"] = true; // nor does C
    // A still has no reward ready, so the answer has to come from B, the second in the chain.
    EXPECT_TRUE(chain.composite.canShowRewardAd());
    // B is the one entry serving interstitials and has none ready, so the ready flags of A and C
    // must not count.
    EXPECT_FALSE(chain.composite.canShowInterstitialAd());
}

TEST(CompositeAdAdapter, StartsOneAdapterPerEntryItsClassNameFindsAndSkipsTheRest)
{
    // For example, "debug" gives "DebugAdAdapter", which is registered, while "DEBUG" keeps its
    // capitals, gives "DEBUGAdAdapter" and finds nothing.
    struct Case {
        const char* adID;
        bool created;
    };
    // Only the first character is upper-cased before the exact, case-sensitive lookup.
    for (const Case& c : {Case {"debug", true}, Case {"Debug", true}, Case {"DEBUG", false}, Case {"debugg", false},
             Case {"", false}}) {
        SCOPED_TRACE(c.adID);
        AdAdapterRegistry registry;
        registry.Register("DebugAdAdapter", [] { return std::make_unique<DebugAdAdapter>(); });
        AdConfig entry;
        entry.adID = c.adID;
        AdConfig after = FakeEntry("B");
        // A valid entry follows the one under test, so a failed lookup must not end the start-up:
        // the count is 1 when the first fails and 2 when it succeeds.
        after.adID = "debug";
        LogCapture log;
        CompositeAdAdapter composite;
        composite.init({entry, after}, registry);
        EXPECT_EQ(composite.Count(), c.created ? 2u : 1u);
        // Compared with !created, so the error must appear for a failed lookup and must be absent
        // for a successful one.
        EXPECT_EQ(log.Contains(LogLevel::Error, fmt::format("AdAdapter is Null![adID={}]", c.adID)), !c.created);
        // This line is expected in both outcomes, so it doesn't show that an adapter was created.
        EXPECT_TRUE(log.Contains(LogLevel::Info, fmt::format("Initialize Ad:{}", c.adID)));
    }
    EXPECT_EQ(AdAdapterRegistry::ClassName("uparpu"), "UparpuAdAdapter");
}

TEST(CompositeAdAdapter, WithNoAdaptersEveryRequestIsANoOp)
{
    AdAdapterRegistry registry;
    CompositeAdAdapter composite;
    composite.init({FakeEntry("A")}, registry); // names no registered class
    // An empty list is the other way to have no adapters, here as a second init on the same
    // composite.
    composite.init({}, registry);
    EXPECT_FALSE(composite.canShowRewardAd());
    EXPECT_FALSE(composite.canShowInterstitialAd());
    bool closed = false;
    auto listener = std::make_shared<AdShowListener>();
    listener->onCloseListener = [&closed](std::string_view) { closed = true; };
    composite.showRewardVideo(listener, "BuyLive");
    composite.showInterstitialAd(listener, "OverLevel");
    composite.showBannerAd(0, 0, false, nullptr);
    composite.showNative(0, 0, 10, 10, "AdBubble");
    composite.showSplash();
    // The listener hears nothing when no adapter takes the show, so a caller can't rely on a close
    // report and has to ask for readiness first.
    EXPECT_FALSE(closed);
}

TEST(DebugAdAdapter, ReportsEveryFullScreenAdClosedAtOnceWithItsEntrysIds)
{
    std::vector<std::string> ownEvents;
    // The optional callback receives one event name per show, apart from the listener passed with
    // the show.
    DebugAdAdapter adapter([&ownEvents](std::string_view name) { ownEvents.emplace_back(name); });
    AdConfig entry = FullEntry("A");
    adapter.init("app", "key", entry);
    // Ready straight after init, with no loading step in between.
    EXPECT_TRUE(adapter.canShowRewardAd());
    EXPECT_TRUE(adapter.canShowInterstitialAd());

    std::vector<std::string> closes;
    auto listener = std::make_shared<AdShowListener>();
    listener->onCloseListener = [&closes](std::string_view id) { closes.emplace_back(id); };
    adapter.showRewardVideo(listener, "BuyLive");
    adapter.showInterstitialAd(listener, "OverLevel");
    // The closes arrive before the show calls return, and they carry the entry's unit IDs, not the
    // "BuyLive" or "OverLevel" key.
    EXPECT_EQ(closes, (std::vector<std::string> {"reward-A", "interstitial-A"}));
    EXPECT_EQ(ownEvents, (std::vector<std::string> {"DebugReward", "DebugInterstitial"}));

    // A show without a listener is still served.
    adapter.showRewardVideo(nullptr, "BuyLive");
    adapter.showInterstitialAd(nullptr, "OverLevel");
    // Two events from the shows with a listener and two from those without make four.
    EXPECT_EQ(ownEvents.size(), 4u);
}

} // namespace
