#include "game/util/binary_date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace std::chrono;

namespace {

constexpr std::int64_t kLocalMarker = std::numeric_limits<std::int64_t>::min(); // the top bit

WallClock::TimePoint Utc(year_month_day day, seconds timeOfDay = {}) { return sys_days(day) + timeOfDay; }

} // namespace

TEST(BinaryDateTime, EncodesKnownMoments)
{
    // Ticks worked out by hand: days since 0001-01-01 times 864,000,000,000 ticks a day.
    // 1970-01-01 is day 719,162; 2026-01-01 is day 739,616.
    struct Case {
        const char* name;
        WallClock::TimePoint utc;
        seconds offset;
        std::int64_t ticks;
    };
    const Case cases[] = {
        {"unix epoch", Utc(year(1970) / 1 / 1), 0s, 621'355'968'000'000'000},
        {"2026 new year, UTC", Utc(year(2026) / 1 / 1), 0s, 639'028'224'000'000'000},
        {"2026 new year seen from UTC+8", Utc(year(2026) / 1 / 1), 8h, 639'028'224'000'000'000},
        {"2026 new year seen from UTC-5", Utc(year(2026) / 1 / 1), -5h, 639'028'224'000'000'000},
        {"one second and 150 ns later", Utc(year(2026) / 1 / 1, 1s) + 150ns, 8h, 639'028'224'010'000'001},
        {"a day later", Utc(year(2026) / 1 / 2), 0s, 639'028'224'000'000'000 + 864'000'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WallClock::TimePoint local = c.utc + c.offset;
        const std::int64_t expected = c.ticks + kLocalMarker;
        EXPECT_EQ(BinaryDateTime::FromLocal(local, c.offset), expected);
        const std::string text = BinaryDateTime::Encode(local, c.offset);
        EXPECT_EQ(text, std::to_string(expected));
        EXPECT_EQ(text.front(), '-') << "the local marker makes the number negative";
    }
    EXPECT_EQ(BinaryDateTime::Encode(Utc(year(2026) / 1 / 1), 0s), "-8584343812854775808");
}

TEST(BinaryDateTime, RoundTripsToTheTick)
{
    const WallClock::TimePoint moments[] = {
        Utc(year(2026) / 1 / 1),
        Utc(year(2026) / 6 / 30, 10h + 4min + 7s) + 1234500ns,
        Utc(year(1999) / 12 / 31, 23h + 59min + 59s),
        Utc(year(2200) / 2 / 29),
    };
    for (const seconds offset : {seconds(0s), seconds(8h), seconds(-5h - 30min), seconds(14h)}) {
        for (const WallClock::TimePoint utc : moments) {
            const WallClock::TimePoint local = utc + offset;
            SCOPED_TRACE(testing::Message() << "offset " << offset.count() << " s, " << local.time_since_epoch().count());
            const std::optional<WallClock::TimePoint> decoded = BinaryDateTime::Decode(BinaryDateTime::Encode(local, offset), offset);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, local);
        }
    }
    // Below a tick is dropped, towards the past.
    const WallClock::TimePoint fine = Utc(year(2026) / 1 / 1) + 199ns;
    EXPECT_EQ(BinaryDateTime::Decode(BinaryDateTime::Encode(fine, 0s), 0s), Utc(year(2026) / 1 / 1) + 100ns);
}

TEST(BinaryDateTime, ReadsTheSameMomentUnderAnotherOffset)
{
    // Written at UTC+8 and read after a move to UTC-5: the same UTC moment, the new local time.
    const WallClock::TimePoint utc = Utc(year(2026) / 3 / 1, 10h);
    const std::string text = BinaryDateTime::Encode(utc + 8h, 8h);
    EXPECT_EQ(BinaryDateTime::Decode(text, -5h), utc - 5h);
}

TEST(BinaryDateTime, ReadsTheOtherKinds)
{
    const std::int64_t ticks = 639'028'224'000'000'000;
    const WallClock::TimePoint newYear = Utc(year(2026) / 1 / 1);
    // No stated zone: the ticks are the wall time as they are.
    EXPECT_EQ(BinaryDateTime::ToLocal(ticks, 8h), newYear);
    // UTC: shifted to local time.
    EXPECT_EQ(BinaryDateTime::ToLocal(ticks | (std::int64_t {1} << 62), 8h), newYear + 8h);
}

TEST(BinaryDateTime, RefusesWhatIsNoDateTime)
{
    const char* texts[] = {
        "",
        "abc",
        "-",
        " -8584343812854775808",
        "-8584343812854775808 ",
        "-8584343812854775808x",
        "+5",
        "1.5",
        "-99999999999999999999", // beyond 64 bits
        "-1", // both kind bits set
        "-4611686018427387905", // local marker with ticks past 9999-12-31
        "-9223372036854775808", // 0001-01-01, far outside what the system clock holds
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(BinaryDateTime::Decode(text, 8h).has_value());
    }
}
