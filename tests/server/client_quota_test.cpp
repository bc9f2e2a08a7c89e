/*
 * Checks a quota held per address and per kind of request, which starts full, refills evenly with
 * time and answers a refused take with the time to wait. An empty answer means that the take went
 * through. Time comes from a clock the tests step by hand, so each expected wait is exact and no
 * test sleeps. The last test looks at how many addresses are tracked before and after a sweep.
 */
#include "server/client_quota.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using Kind = ClientQuota::Kind;

/// A quota on a clock the test steps.
struct SteppedQuota {
    // The clock reads `now` through `this`, so the object must stay where it was made: a copy's
    // quota would go on reading the original's time. `now` is declared before `quota` so that it
    // is set by the time the quota is constructed.
    explicit SteppedQuota(ClientQuota::Settings settings)
        : quota(settings, [this] { return now; })
    {
    }
    ClientQuota::Clock::time_point now {};
    ClientQuota quota;
};

ClientQuota::Settings TenPerHour()
{
    ClientQuota::Settings settings;
    settings.reports = {10, 3600s};
    settings.newPlayers = {3, 60s};
    settings.newAccounts = {0, 60s};
    return settings;
}

TEST(ClientQuota, GivesTheBurstThenRefillsEvenlyAndSaysHowLongToWait)
{
    SteppedQuota stepped(TenPerHour());
    ClientQuota& quota = stepped.quota;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(quota.Take(Kind::NewPlayer, "10.0.0.1")) << i;
    EXPECT_EQ(quota.Take(Kind::NewPlayer, "10.0.0.1"), 20s) << "one comes back every 20 s";
    EXPECT_FALSE(quota.Take(Kind::NewPlayer, "10.0.0.2")) << "another address has its own";
    EXPECT_FALSE(quota.Take(Kind::Report, "10.0.0.1")) << "and another kind";

    stepped.now += 15s;
    EXPECT_EQ(quota.Take(Kind::NewPlayer, "10.0.0.1"), 5s);
    stepped.now += 5s;
    EXPECT_FALSE(quota.Take(Kind::NewPlayer, "10.0.0.1"));
    EXPECT_TRUE(quota.Take(Kind::NewPlayer, "10.0.0.1"));
    stepped.now += 10min;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(quota.Take(Kind::NewPlayer, "10.0.0.1")) << "refilled to the burst, no further: " << i;
    EXPECT_TRUE(quota.Take(Kind::NewPlayer, "10.0.0.1"));
}

TEST(ClientQuota, LargeReportsCostMoreUpToTheWholeQuotaAndOffMeansNoLimit)
{
    EXPECT_EQ(ClientQuota::ReportCost(0), 1);
    EXPECT_EQ(ClientQuota::ReportCost(ClientQuota::kReportUnitBytes), 1);
    EXPECT_EQ(ClientQuota::ReportCost(ClientQuota::kReportUnitBytes + 1), 2);
    EXPECT_EQ(ClientQuota::ReportCost(std::size_t {1} << 20), 64);

    SteppedQuota stepped(TenPerHour());
    ClientQuota& quota = stepped.quota;
    EXPECT_FALSE(quota.Take(Kind::Report, "10.0.0.1", 64)) << "a full quota pays for any one report";
    // One unit takes 3600 / 10 = 360 s to come back. The cost of 64 is cut to the 10 the quota
    // holds, so the wait is 10 x 360 s.
    EXPECT_EQ(quota.Take(Kind::Report, "10.0.0.1", 64), 3600s) << "then a full hour to fill it";
    EXPECT_EQ(quota.Take(Kind::Report, "10.0.0.1", 1), 360s);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE(quota.Take(Kind::NewAccount, "10.0.0.1")) << "off: " << i;
}

TEST(ClientQuota, ForgetsAddressesWhoseBucketsHaveFilledAgain)
{
    SteppedQuota stepped(TenPerHour());
    ClientQuota& quota = stepped.quota;
    for (int i = 0; i < 3000; ++i)
        ASSERT_FALSE(quota.Take(Kind::NewPlayer, "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)));
    EXPECT_GT(quota.Tracked(Kind::NewPlayer), 1000U);
    EXPECT_LE(quota.Tracked(Kind::NewPlayer), 3000U);
    // A minute on, those have filled up: the next sweep (once the number has doubled) keeps
    // only the addresses that took since.
    stepped.now += 1min;
    // Each new address has taken one of its three and the clock stands still, so none of them can
    // fill up again here. The number tracked therefore falls just when a sweep drops the older
    // addresses, and what is left must equal `recent`.
    std::size_t recent = 0;
    for (std::size_t tracked = quota.Tracked(Kind::NewPlayer); recent < 10000;) {
        ASSERT_FALSE(quota.Take(Kind::NewPlayer, "10.2." + std::to_string(recent / 256) + "." + std::to_string(recent % 256)));
        ++recent;
        if (quota.Tracked(Kind::NewPlayer) < tracked)
            break;
        tracked = quota.Tracked(Kind::NewPlayer);
    }
    EXPECT_EQ(quota.Tracked(Kind::NewPlayer), recent);
}

} // namespace
