/*
 * Formats the clock's local time by splitting it at midnight into a calendar date and a time of
 * day, with fractions of a second dropped and each field zero-padded.
 */
#include "game/tracking/report_time.h"

#include "engine/core/clock.h"

#include <fmt/format.h>

#include <chrono>

std::string ReportTimeText(const WallClock& clock)
{
    using namespace std::chrono;
    const auto local = time_point_cast<seconds>(clock.LocalNow());
    const auto day = floor<days>(local);
    const year_month_day date {day};
    const hh_mm_ss time {local - day};
    return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
        time.minutes().count(), time.seconds().count());
}
