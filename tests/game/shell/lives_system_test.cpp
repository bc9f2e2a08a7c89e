/*
 * Checks LivesSystem on an in-memory store with time moved by hand. A life takes 300 s to refill,
 * up to 5 lives, and the store keeps the count in "num_lives" and the due moment in
 * "next_life_time". Open or Reopen builds the system, Init catches up with the time the game was
 * closed, and Listen records its notifications. Advance moves clock and frames together, while
 * moving the clock alone stands for a closed game or a changed clock.
 */
#include "game/shell/lives_system.h"

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/gameplay_constants.h"
#include "game/util/binary_date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono;

namespace {

/// A fresh store, a wall clock at 10:00:00 local time (UTC+8) and a frame loop stepped by hand
/// at 60 frames a second. The lives system is made on demand so a test can "close" the game.
struct LivesFixture : testing::Test {
    std::unique_ptr<KeyValueStore> store = KeyValueStore::InMemory();
    ManualWallClock clock {sys_days(year(2026) / 3 / 1) + 2h, 8h};
    FrameLoop loop;
    GameplayConstants::Scope constants;
    // Declared after the store, clock, loop and constants it is made from, so it is destroyed
    // before them; the subscription below goes earlier still.
    std::unique_ptr<LivesSystem> lives;

    struct Event {
        bool finished;
        double seconds; // time left; 0 for a finish
        int lives;
    };
    std::vector<Event> events;
    Subscription subscription;

    // Sets only the number of lives and leaves a stored due moment alone. Init is not called, so a
    // test that wants the catch-up chains it.
    LivesSystem& Open(int storedLives)
    {
        store->SetInt("num_lives", storedLives);
        return Reopen();
    }

    LivesSystem& Reopen()
    {
        // The old subscription and system go first, in that order. Assigning the new system
        // directly would build it while the old one still held the same store.
        subscription.Reset();
        lives.reset();
        lives = std::make_unique<LivesSystem>(*store, clock, loop, constants.Constants());
        return *lives;
    }

    // Needs an open system. Subscribing notifies at once, so tests that want only later events
    // clear the list afterwards.
    void Listen()
    {
        subscription = lives->Subscribe(
            [this](LivesSystem::Duration timeSpan, int count) { events.push_back({false, timeSpan.count(), count}); },
            [this](int count) { events.push_back({true, 0, count}); });
    }

    [[nodiscard]] WallClock::TimePoint LocalNow() const { return clock.LocalNow(); }

    // Takes local time and encodes it with the clock's offset; StoredDueIn decodes with the same
    // offset, so both sides agree.
    void StoreDue(WallClock::TimePoint local) { store->SetString("next_life_time", BinaryDateTime::Encode(local, clock.LocalOffset())); }

    /// Seconds from now to the stored due moment.
    [[nodiscard]] std::optional<double> StoredDueIn() const
    {
        // Text that cannot be decoded gives no value. A due moment already past gives a negative
        // number of seconds.
        const auto due = BinaryDateTime::Decode(store->GetString("next_life_time"), clock.LocalOffset());
        if (!due)
            return std::nullopt;
        return duration<double>(*due - LocalNow()).count();
    }

    void Advance(double seconds)
    {
        // Adding 0.5 rounds to the nearest whole frame, so 1.5 s is 90 frames even if the product
        // falls slightly short.
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i) {
            // The clock moves before the frame runs, so code in the frame already sees the new
            // time.
            clock.AdvanceSeconds(1.0 / 60);
            loop.RunFrame(1.0 / 60);
        }
    }
};

} // namespace

// Once the due moment has passed, one life comes for it and one more for each full 300 s after it;
// the rest is taken off the next countdown.
TEST_F(LivesFixture, CatchesUpWithTheTimeTheGameWasClosed)
{
    struct Case {
        const char* name;
        int lives;
        double secondsAfterDue; // when the game is opened again; negative: before the due moment
        int expectedLives;
        int expectedCountdown; // 0: none runs
    };
    // With 599 s late, 1 + 599 / 300 = 2 lives turn 2 into 4, and 300 - 299 leaves 1 s. With 750 s
    // late, three lives would make 6, which is cut to 5 and stops the countdown. A due moment more
    // than 300 s ahead cannot come from a normal countdown, so it is shortened to 300.
    const Case cases[] = {
        {"three refills late, clamped", 3, 750, 5, 0},
        {"before the due moment", 3, -240, 3, 240},
        {"before it, part of a second is dropped", 3, -240.75, 3, 240},
        {"two refills late", 1, 400, 3, 200},
        {"exactly at the due moment", 1, 0, 2, 300},
        {"just short of the second refill", 2, 599, 4, 1},
        {"the last life comes in", 4, 299, 5, 0},
        {"already full", 5, 1000, 5, 0},
        {"empty, a day late", 0, 86'400, 5, 0},
        {"clock set back: due two hours ahead counts as one refill", 3, -7200, 3, 300},
        {"due just over one refill ahead", 3, -301, 3, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->DeleteAll();
        // The clock runs on from case to case, so the due moment is set from the present time
        // rather than a fixed date.
        const WallClock::TimePoint due = LocalNow();
        StoreDue(due);
        store->SetInt("num_lives", c.lives);
        clock.AdvanceSeconds(c.secondsAfterDue);
        Reopen().Init();
        EXPECT_EQ(lives->Lives(), c.expectedLives);
        EXPECT_EQ(store->GetInt("num_lives"), c.expectedLives);
        EXPECT_EQ(lives->RunningCountdown(), c.expectedCountdown > 0);
        if (c.expectedCountdown > 0) {
            EXPECT_DOUBLE_EQ(lives->TimeSpan().count(), c.expectedCountdown);
            const std::optional<double> dueIn = StoredDueIn();
            ASSERT_TRUE(dueIn.has_value());
            EXPECT_NEAR(*dueIn, c.expectedCountdown, 1e-6) << "the due moment is stored anew";
        }
    }
}

// Being below the maximum is not enough to start a countdown at Init; it takes a stored due
// moment.
TEST_F(LivesFixture, WithoutADueMomentNoCountdownStarts)
{
    Open(3).Init();
    EXPECT_EQ(lives->Lives(), 3);
    EXPECT_FALSE(lives->RunningCountdown());
}

TEST_F(LivesFixture, AnUnreadableDueMomentCountsAsAbsent)
{
    // The last text is all digits but too large for a 64-bit integer, so it tests overflow rather
    // than syntax.
    for (const char* text : {"", "soon", "12:00:00", "-1", "638712864000000000000"}) {
        SCOPED_TRACE(text);
        LogCapture log;
        store->SetString("next_life_time", text);
        Open(2).Init();
        EXPECT_EQ(lives->Lives(), 2) << "no life is lost";
        EXPECT_FALSE(lives->RunningCountdown());
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "next_life_time"));
        lives->RemoveLife();
        EXPECT_TRUE(lives->RunningCountdown()) << "the next lost life starts the refill again";
        EXPECT_TRUE(StoredDueIn().has_value());
    }
}

TEST_F(LivesFixture, InitCatchesUpOnlyOnce)
{
    const WallClock::TimePoint due = LocalNow();
    StoreDue(due);
    clock.AdvanceSeconds(400);
    Open(1).Init();
    EXPECT_EQ(lives->Lives(), 3);
    // With the old due moment back in the store, a second catch-up would add two more lives and
    // give 5.
    StoreDue(due);
    lives->Init();
    EXPECT_EQ(lives->Lives(), 3);
}

TEST_F(LivesFixture, CountdownStepsJustOverASecondUntilALifeComes)
{
    Open(5);
    Listen();
    lives->RemoveLife();
    ASSERT_TRUE(lives->RunningCountdown());
    // Drops what the subscription and the lost life reported, so the first event left is the first
    // step down from 300.
    events.clear();

    Advance(100);
    ASSERT_FALSE(events.empty());
    double previous = 300;
    for (const Event& event : events) {
        ASSERT_FALSE(event.finished);
        EXPECT_EQ(event.lives, 4);
        // A step comes on the first frame after more than one second has gathered, so it exceeds 1
        // s by a frame or so; 0.05 s allows for three frames.
        EXPECT_GT(previous - event.seconds, 1.0);
        EXPECT_LT(previous - event.seconds, 1.05);
        previous = event.seconds;
    }
    EXPECT_NEAR(lives->TimeSpan().count(), 200, 1.1);
    // Rewritten on every step: the whole seconds left at the last step, which was at most one
    // step ago.
    const auto wholeSecondsLeft = static_cast<int>(lives->TimeSpan().count());
    // The due moment was written at the last step as that time plus the whole seconds left. Up to
    // about 1.02 s has passed since, hence the window just below the whole number.
    EXPECT_LE(*StoredDueIn(), wholeSecondsLeft);
    EXPECT_GT(*StoredDueIn(), wholeSecondsLeft - 1.02);

    // 299 s in total, just before the refill; the 1.5 s below carries it past 300.
    Advance(199);
    EXPECT_EQ(lives->Lives(), 4);
    events.clear();
    Advance(1.5);
    EXPECT_EQ(lives->Lives(), 5);
    EXPECT_FALSE(lives->RunningCountdown());
    ASSERT_GE(events.size(), 2U);
    // The last step shows 0 s, then the countdown stops before the life comes and stops again once full.
    EXPECT_TRUE(events.back().finished);
    EXPECT_EQ(events.back().lives, 5);

    events.clear();
    Advance(400);
    EXPECT_TRUE(events.empty()) << "nothing ticks while full";
}

// Going from 2 to 3 lives is still below 5, so another 300 s begins at the first refill and the
// second life is in by 601 s.
TEST_F(LivesFixture, CountdownGoesOnBelowTheMaximum)
{
    Open(3);
    lives->RemoveLife();
    Advance(301);
    EXPECT_EQ(lives->Lives(), 3);
    EXPECT_TRUE(lives->RunningCountdown());
    EXPECT_NEAR(lives->TimeSpan().count(), 299, 1.1) << "the next countdown started at once";
    Advance(300);
    EXPECT_EQ(lives->Lives(), 4);
}

TEST_F(LivesFixture, CountdownSurvivesARestart)
{
    Open(5);
    lives->RemoveLife();
    Advance(100);
    // Closed with about 200 s to go; reopened 250 s later.
    lives.reset();
    clock.AdvanceSeconds(250);
    Reopen().Init();
    // Reopened 50 s past the due moment, so one life comes in and takes 4 to 5, which ends the
    // countdown.
    EXPECT_EQ(lives->Lives(), 5);
    EXPECT_FALSE(lives->RunningCountdown());
}

TEST_F(LivesFixture, ClockSetBackWhileRunningDoesNotFreezeTheCountdown)
{
    Open(4);
    lives->RemoveLife();
    Advance(10);
    const double left = lives->TimeSpan().count();
    clock.AdvanceSeconds(-3 * 3600.0);
    Advance(5);
    // The remaining time follows the frames, not the wall clock. Of the 5 s run, 1.5 s is allowed
    // for the value changing only once per step.
    EXPECT_LT(lives->TimeSpan().count(), left - 3.5);
}

// A removal at zero lives must change nothing: restarting the countdown there would push the next
// life further away.
TEST_F(LivesFixture, RemoveLifeStopsAtZeroAndKeepsTheRunningCountdown)
{
    Open(1);
    lives->RemoveLife();
    Advance(10);
    const double left = lives->TimeSpan().count();
    const std::string due = store->GetString("next_life_time");
    lives->RemoveLife();
    EXPECT_EQ(lives->Lives(), 0);
    EXPECT_DOUBLE_EQ(lives->TimeSpan().count(), left);
    EXPECT_EQ(store->GetString("next_life_time"), due);
}

// AddLife returns true while the count is still below the maximum. It keeps a running countdown,
// starts one of 300 s if none runs, even for a count of 0, and stops it when the lives are full.
TEST_F(LivesFixture, AddSeveralLives)
{
    struct Case {
        int lives;
        int count;
        bool counting; // a countdown of 120 s runs before
        int expectedLives;
        bool expectedResult;
        double expectedCountdown; // 0: none runs
    };
    const Case cases[] = {
        {4, 3, true, 5, false, 0},
        {1, 3, false, 4, true, 300},
        {1, 3, true, 4, true, 120},
        {3, 2, true, 5, false, 0},
        {0, 0, false, 0, true, 300},
        {5, 1, false, 5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lives << " lives + " << c.count << (c.counting ? ", counting" : ""));
        Open(c.lives);
        // Started at 120 s so that a kept countdown can be told from a fresh one of 300.
        if (c.counting)
            lives->StartCountdown(120);
        EXPECT_EQ(lives->AddLife(c.count), c.expectedResult);
        EXPECT_EQ(lives->Lives(), c.expectedLives);
        EXPECT_EQ(lives->RunningCountdown(), c.expectedCountdown > 0);
        if (c.expectedCountdown > 0) {
            EXPECT_DOUBLE_EQ(lives->TimeSpan().count(), c.expectedCountdown);
        }
    }
}

// Filling up from 1 to 5 reports a single finish, not one per life.
TEST_F(LivesFixture, RefillFillsAndStops)
{
    Open(2);
    lives->RemoveLife();
    Listen();
    events.clear();
    lives->RefillLives();
    EXPECT_EQ(lives->Lives(), 5);
    EXPECT_FALSE(lives->RunningCountdown());
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(events[0].finished);
    EXPECT_EQ(events[0].lives, 5);
}

// Each new subscription makes the system notify all current listeners, older ones included: a
// finish when no countdown runs, a tick when one does. Either callback may be null.
TEST_F(LivesFixture, SubscribeTellsEveryListenerAtOnce)
{
    Open(5);
    Listen();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(events[0].finished);
    EXPECT_EQ(events[0].lives, 5);

    int otherFinishes = 0;
    Subscription other = lives->Subscribe(nullptr, [&](int) { ++otherFinishes; });
    EXPECT_EQ(otherFinishes, 1);
    EXPECT_EQ(events.size(), 2U) << "the first listener hears it again";

    lives->RemoveLife();
    events.clear();
    Subscription third = lives->Subscribe(nullptr, nullptr);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_FALSE(events[0].finished);
    EXPECT_DOUBLE_EQ(events[0].seconds, 300);
    EXPECT_EQ(events[0].lives, 4);

    lives->Unsubscribe(subscription);
    events.clear();
    lives->RefillLives();
    EXPECT_TRUE(events.empty());
    // Only the first listener was removed; the other hears its second finish from the refill.
    EXPECT_EQ(otherFinishes, 2);
}

// A "num_level_" key holds the lives a level needs, so level 7 takes 3. Levels 1 and 8 have no key
// and need one life.
TEST_F(LivesFixture, LevelsNeedTheirLives)
{
    store->SetInt("num_level_7", 3);
    struct Case {
        int lives;
        int level;
        bool expected;
    };
    for (const Case& c : {Case {0, 1, false}, Case {1, 1, true}, Case {2, 7, false}, Case {3, 7, true}, Case {0, 8, false}}) {
        SCOPED_TRACE(testing::Message() << c.lives << " lives, level " << c.level);
        Open(c.lives);
        EXPECT_EQ(lives->GetCanLevelLives(c.level), c.expected);
    }
}
