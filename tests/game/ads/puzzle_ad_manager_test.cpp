/*
 * Tests the rules that decide whether a video or interstitial may be shown, what the player is
 * told on a refusal, and which callback runs when the ad ends. The policy sits on a facade with
 * one fake network; toasts, connectivity and the restart threshold are plain fields that its
 * services read at each call, so a test can change them between requests. After a successful show
 * the test fetches the listener from the network and reports the ending itself.
 */
#include "game/ads/puzzle_ad_manager.h"
#include "tests/game/ads/ad_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// The policy on a facade started with one fake network "A" that has every format.
struct Policy {
    Policy()
    {
        bench.Start({FullEntry("A")});
    }
    [[nodiscard]] FakeNetwork& Network() { return bench.network; }
    [[nodiscard]] std::shared_ptr<AdShowListener> Shown() const { return bench.network.lastShowListener; }

    // Order matters here: the policy takes a reference to the bench's facade, and its lambdas read
    // the fields above it, so it is built last and destroyed first.
    AdBench bench;
    std::vector<std::string> toasts;
    bool online = true;
    int restartFrom = 5;
    PuzzleADManager policy {PuzzleADManager::Services {*bench.ads,
        [this](std::string_view text) { toasts.emplace_back(text); }, [this] { return online; },
        [this] { return restartFrom; }}};
};

} // namespace

TEST(PuzzleADManager, RefusalsSayWhyAndSuggestARestartAfterARun)
{
    Policy p;
    p.Network().rewardReady["A"] = false;
    int rewarded = 0;
    const auto ask = [&] { return p.policy.ShowRewardVideo("BuyLive", [&] { ++rewarded; }); };
    // With the threshold at 5, refusals 1 to 3 name the missing video and the 4th, now offline,
    // names the network. The 5th and 6th reach the threshold and suggest a restart instead,
    // whatever the cause.
    for (int refusal = 1; refusal <= 3; ++refusal)
        EXPECT_FALSE(ask());
    p.online = false;
    EXPECT_FALSE(ask());
    EXPECT_FALSE(ask());
    EXPECT_FALSE(ask());
    using Toasts = std::vector<std::string_view>;
    EXPECT_EQ(std::vector<std::string_view>(p.toasts.begin(), p.toasts.end()),
        (Toasts {PuzzleADManager::kNotReadyToast, PuzzleADManager::kNotReadyToast, PuzzleADManager::kNotReadyToast,
            PuzzleADManager::kNoNetworkToast, PuzzleADManager::kRestartToast, PuzzleADManager::kRestartToast}));
    EXPECT_EQ(p.policy.FailedShowCount(), 6);
    EXPECT_EQ(p.Network().Count("A:showReward:BuyLive"), 0);

    // One video shown starts the count again.
    p.Network().rewardReady["A"] = true;
    EXPECT_TRUE(ask());
    EXPECT_EQ(p.policy.FailedShowCount(), 0);
    p.Network().rewardReady["A"] = false;
    p.toasts.clear();
    p.online = true;
    // The show above put the count back to 0, so this refusal is number 1 and gets the ordinary
    // toast, not the restart one.
    EXPECT_FALSE(ask());
    EXPECT_EQ(p.toasts, std::vector<std::string> {std::string(PuzzleADManager::kNotReadyToast)});
    EXPECT_EQ(rewarded, 0) << "nothing was watched";
    // Three refusals online, three offline, one show and one last refusal make 8, so the check is
    // also reported when there is no connection.
    EXPECT_EQ(p.bench.tracker.Named("CanShowReward").size(), 8U) << "every check is reported";
}

TEST(PuzzleADManager, RewardOnlyAfterARewardedCloseAndEachVideoEndsOnce)
{
    struct Case {
        const char* what;
        std::vector<std::string> events; // what the adapter reports, in order
        bool withNotRewarded;
        int rewards;
        int unrewarded;
    };
    // The first report settles the video. A close after a dismiss pays nothing, and a second close
    // does not pay twice.
    const Case cases[] = {
        {"rewarded close", {"close"}, true, 1, 0},
        {"closed early", {"dismiss"}, true, 0, 1},
        {"failed to play", {"error"}, true, 0, 1},
        {"dismissed, then a late close", {"dismiss", "close"}, true, 0, 1},
        {"closed twice", {"close", "close"}, true, 1, 0},
        {"dismiss without a handler", {"dismiss", "error"}, false, 0, 0},
        {"nothing reported yet", {}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Policy p;
        p.Network().rewardReady["A"] = true;
        int rewards = 0;
        int unrewarded = 0;
        // The handler for an unrewarded end is optional. Leaving it out must not break the dismiss
        // and error paths.
        const bool shown = c.withNotRewarded
            ? p.policy.ShowRewardVideo("AdBubble_gold", [&] { ++rewards; }, [&] { ++unrewarded; })
            : p.policy.ShowRewardVideo("AdBubble_gold", [&] { ++rewards; });
        ASSERT_TRUE(shown);
        ASSERT_EQ(p.Network().Count("A:showReward:AdBubble_gold"), 1);
        // Holding a shared pointer keeps the listener alive through several reports, even if
        // another owner drops it after the first.
        const std::shared_ptr<AdShowListener> listener = p.Shown();
        ASSERT_TRUE(listener);
        for (const std::string& event : c.events) {
            if (event == "close")
                listener->onClose("reward-A");
            else if (event == "dismiss")
                listener->onDissmiss("reward-A");
            else
                listener->onError("reward-A", "no fill");
        }
        EXPECT_EQ(rewards, c.rewards);
        EXPECT_EQ(p.policy.RewardsGranted(), c.rewards);
        EXPECT_EQ(unrewarded, c.unrewarded);
        // Toasts belong to refusals. A video that was shown and then failed stays silent here.
        EXPECT_TRUE(p.toasts.empty());
    }
}

TEST(PuzzleADManager, InterstitialsEndOnceAndSayNothingWhenNoneIsReady)
{
    Policy p;
    int over = 0;
    p.Network().interstitialReady["A"] = false;
    // A refused interstitial returns false and does not run the callback, so the caller has to
    // carry on by itself.
    EXPECT_FALSE(p.policy.ShowInterstitialVideo("OverLevel", [&] { ++over; }));
    EXPECT_EQ(over, 0);
    EXPECT_TRUE(p.toasts.empty());

    p.Network().interstitialReady["A"] = true;
    for (const char* end : {"close", "dismiss", "error"}) {
        SCOPED_TRACE(end);
        over = 0;
        ASSERT_TRUE(p.policy.ShowInterstitialVideo("OverLevel", [&] { ++over; }));
        const std::shared_ptr<AdShowListener> listener = p.Shown();
        EXPECT_EQ(over, 0) << "not before the ad is over";
        if (std::string(end) == "close")
            listener->onClose("interstitial-A");
        else if (std::string(end) == "dismiss")
            listener->onDissmiss("interstitial-A");
        else
            listener->onError("interstitial-A", "failed to play");
        // A late close follows each ending, including a first close, and must not run the callback
        // again.
        listener->onClose("interstitial-A");
        EXPECT_EQ(over, 1);
    }
    // Four requests were made, but the refused one never reached the network.
    EXPECT_EQ(p.Network().Count("A:showInterstitial:OverLevel"), 3);
}
