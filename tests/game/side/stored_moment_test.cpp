/*
 * Checks two rules for stored times, fresh within a span and stored on the same local date, and
 * the online reward count that depends on the second. The rules take both moments as arguments, so
 * their cases need no clock. The count cases use a real store in a temporary directory with manual
 * clocks. Under both rules a time later than now does not count, which covers a clock that was set
 * back.
 */
#include "engine/core/clock.h"
#include "engine/storage/key_value_store.h"
#include "game/side/online_reward_btn.h"
#include "game/side/stored_moment.h"
#include "tests/game/side/side_fixture.h"

#include <chrono>

namespace {

using namespace std::chrono;

// The hour is taken as local already, since Today gets two moments and no offset.
WallClock::TimePoint At(int month, int day, int hour, int minute)
{
    return sys_days(year(2026) / month / day) + hours(hour) + minutes(minute);
}

TEST(StoredMoment, FreshForFiveMinutesAndNeverFromTheFuture)
{
    struct Case {
        const char* what;
        WallClock::TimePoint stored;
        bool fresh;
    };
    const WallClock::TimePoint now = At(1, 31, 23, 58);
    // The limit itself is excluded: 299 seconds is fresh, 300 is not. An age of zero is fresh and
    // a negative one is not.
    for (const Case& c : {Case {"4:59 ago", now - seconds(299), true}, Case {"just now", now, true},
             Case {"5:00 ago", now - minutes(5), false}, Case {"clock set back: 1 min ahead", now + minutes(1), false}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StoredMoment::Fresh(c.stored, now, minutes(5)), c.fresh);
    }
    EXPECT_FALSE(StoredMoment::Fresh(std::nullopt, now, minutes(5))) << "unreadable";
}

TEST(StoredMoment, TodayIsTheSameLocalDateNotInTheFuture)
{
    struct Case {
        const char* what;
        WallClock::TimePoint stored;
        WallClock::TimePoint now;
        bool today;
    };
    // The false cases rule out shortcuts: 23:00 to 01:00 is only two hours but crosses midnight,
    // 15 January and 15 February share a day number, and 12:00 read at 09:00 has the right date
    // but lies ahead.
    for (const Case& c : {Case {"earlier today", At(3, 10, 0, 5), At(3, 10, 23, 0), true},
             Case {"yesterday, under a day ago", At(3, 9, 23, 0), At(3, 10, 1, 0), false},
             Case {"month end to the first", At(1, 31, 23, 50), At(2, 1, 0, 10), false},
             Case {"same day of the month before", At(1, 15, 9, 0), At(2, 15, 10, 0), false},
             Case {"clock set back within the day", At(3, 10, 12, 0), At(3, 10, 9, 0), false}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StoredMoment::Today(c.stored, c.now), c.today);
    }
}

TEST(OnlineReward, TodaysCountComesFromTheStoreOnlyWhenStoredToday)
{
    struct Case {
        const char* what;
        std::optional<int> count;
        // With no value the time key is not written; a negative value puts the time ahead of the
        // clock.
        std::optional<seconds> storedAgo; // before now, on the local clock
        const char* text; // a stored time that is not one, when set
        int expected;
    };
    // Now is 2026-01-01 10:00 local (UTC+8).
    const Case cases[] = {
        {"fresh install", std::nullopt, std::nullopt, nullptr, 5},
        {"2 from earlier today", 2, hours(3), nullptr, 2},
        {"0 from earlier today", 0, hours(3), nullptr, 0},
        {"2 from yesterday", 2, hours(11), nullptr, 5},
        {"2 stored in the future", 2, -hours(1), nullptr, 5},
        {"2 with no time", 2, std::nullopt, nullptr, 5},
        {"2 with an unreadable time", 2, std::nullopt, "yesterday", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 02:00 UTC is 10:00 local. Three hours earlier is 07:00 the same day locally but 23:00
        // the day before in UTC, so that case passes only by the local date. Eleven hours earlier
        // is 23:00 yesterday.
        ManualWallClock clock(sys_days(year(2026) / January / 1) + hours(2), hours(8));
        TempDir dir;
        auto store = KeyValueStore::Open(dir / "store.db");
        ASSERT_TRUE(store.Ok());
        KeyValueStore& kv = *store.Value();
        // Count and time are written separately, so a case can lack either one. A 0 stored today
        // has to come back as 0, not as the 5 given for a missing count.
        if (c.count)
            kv.SetInt(OnlineRewardBtn::kCountKey, *c.count);
        if (c.storedAgo) {
            // A second clock set to the past lets WriteNow store the time in the form that is read
            // back.
            ManualWallClock then(clock.UtcNow() - *c.storedAgo, hours(8));
            StoredMoment::WriteNow(kv, OnlineRewardBtn::kTimeKey, then);
        }
        if (c.text)
            kv.SetString(std::string(OnlineRewardBtn::kTimeKey), c.text);
        EXPECT_EQ(OnlineRewardBtn::TodaysCount(kv, clock, 5), c.expected);
    }
}

TEST(OnlineReward, TheButtonShowsItsDotWhileRewardsAreLeftAndOpensTheTip)
{
    TestGame game;
    Main& main = game.GetGame().GetMain();
    EXPECT_EQ(main.OnlineRewardCount, 5);
    Node* dot = game.GetEngine().GetScene().Find("Panels/MainScene/HomePanel/OnlineRewardBtn/redTips");
    ASSERT_NE(dot, nullptr);
    EXPECT_TRUE(dot->ActiveSelf());
    // The field is set without telling the button, so time has to move before the dot is looked
    // at. The tap below must open the tip even with no rewards left.
    main.OnlineRewardCount = 0;
    game.Advance(0.1);
    EXPECT_FALSE(dot->ActiveSelf());
    ASSERT_TRUE(game.Tap("Panels/MainScene/HomePanel/OnlineRewardBtn").Ok());
    game.Advance(0.1);
    EXPECT_TRUE(game.GetGame().Windows().IsShown(WindowType::TipsWindow));
}

} // namespace
