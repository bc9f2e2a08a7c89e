/*
 * Builds the operators' figures out of the server database and serves them as one HTML page or as
 * a CSV file per table. A request passes the operator check, becomes a Query in ReadQuery, and
 * goes to Collect, which runs the collectors listed in kSections; Page or Csv then renders the
 * tables they return. Collectors turn database rows into text cells at once, so the charts parse
 * their numbers back out of those cells. Days are counted from 1970-01-01 in UTC throughout. A
 * table's id ties together its collector, its heading, its page parameter and its download
 * address. Register creates the report schema before it adds the routes, because most collectors
 * query those tables directly.
 */
#include "server/dashboard_routes.h"

#include "engine/core/log.h"
#include "server/ledger_wheel_cash.h"
#include "server/report_routes.h"
#include "server/server_database.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>

namespace {

using Row = ServerDatabase::Row;
using Rows = std::vector<Row>;
using Table = DashboardRoutes::Table;
using Query = DashboardRoutes::Query;

// Turns a day number into the millisecond at which that day starts: day 1 starts at 86,400,000.
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
// Marks a figure that does not exist, as opposed to one that is zero. ChartValue cannot parse it,
// so a chart gives it the shortest bar.
constexpr std::string_view kNone = "—";
// This list and the two after it are pasted into an IN (...) clause, hence the SQL quotes inside
// the strings. That suits constants; whatever comes from a request goes in as a numbered parameter
// instead.
constexpr std::string_view kFocusEvents = "'Base_StartGame', 'Base_Reception', 'Base_Backstage'";
constexpr std::string_view kLevelEvents = "'SongLevel_Win', 'SongLevel_Fail'";
// AdFill spells out the same three show events in its own query and in kFormats, so a change here
// has to be made there too for both ad tables to agree.
constexpr std::string_view kImpressionEvents = "'Uparpu_RewardedVideo_Show', 'Uparpu_Interstitial_Show', 'Uparpu_Banner_Show'";
// Inline styles are allowed because Page carries its style sheet in a style element, and
// form-action 'self' lets the date form submit to this server.
constexpr std::string_view kPagePolicy
    = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
// A label in a chart is cut this far; the table beside it shows the whole excerpt.
constexpr std::size_t kChartLabelCharacters = 40;

// Makes text fit for HTML, both between tags and inside quoted attributes, which is why the two
// quote characters are replaced as well. The input is read once, character by character, so the
// ampersand of an inserted entity is not escaped again: "a<b" becomes "a&lt;b".
std::string Escape(std::string_view text)
{
    std::string out;
    // A lower bound: the result is at least as long as the input and grows where a character is
    // replaced.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

/// At most `keep` characters of UTF-8 text (the text is valid UTF-8: the report module stores it so).
std::string FirstCharacters(std::string_view text, std::size_t keep)
{
    // A byte offset that moves one character at a time, so the cut cannot fall inside a multi-byte
    // character.
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < keep; ++count) {
        // Steps over the lead byte; the loop below then skips continuation bytes, those of the
        // form 10xxxxxx. For "é" (C3 A9) the offset moves by two while the count goes up by one.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return std::string(text.substr(0, at));
}

// Reads a database value as a whole number. A real loses its fraction (2.9 gives 2), and a value
// that is not a number gives nullopt, so the caller decides what a missing figure means.
std::optional<std::int64_t> Integer(const ServerDatabase::Value& value)
{
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return *number;
    if (const auto* real = std::get_if<double>(&value))
        return static_cast<std::int64_t>(*real);
    return std::nullopt;
}

// Like Integer but keeps the fraction; used for revenue, prizes and averages, where a missing
// value should reach Decimal as nullopt.
std::optional<double> Number(const ServerDatabase::Value& value)
{
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*number);
    if (const auto* real = std::get_if<double>(&value))
        return *real;
    return std::nullopt;
}

// Reads a value as text. A number goes through Integer and so shows without its fraction; a value
// that is neither text nor number gives an empty string, which Label can replace.
std::string Text(const ServerDatabase::Value& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto number = Integer(value))
        return std::to_string(*number);
    return {};
}

// For columns where no value means none: a missing count shows as 0, whereas Decimal shows a dash.
std::string Count(const ServerDatabase::Value& value) { return std::to_string(Integer(value).value_or(0)); }

std::string Decimal(std::optional<double> value, int places = 2)
{
    // The inner braces take the number of places from the argument: 3.14159 with 2 places gives
    // "3.14".
    return value ? fmt::format("{:.{}f}", *value, places) : std::string(kNone);
}

std::string Percent(std::int64_t part, std::int64_t whole)
{
    // A whole of zero has no share to show and would divide by zero, so it gives a dash. 1 of 3
    // gives "33.3%", 0 of 5 gives "0.0%".
    return whole > 0 ? fmt::format("{:.1f}%", 100.0 * static_cast<double>(part) / static_cast<double>(whole))
                     : std::string(kNone);
}

// A hundred fen make one yuan: 1234 gives "12.34".
std::string Yuan(std::int64_t fen) { return fmt::format("{:.2f}", static_cast<double>(fen) / 100.0); }

// Writes milliseconds since 1970 as a UTC date and time, dropping the part below a second.
std::string DateTime(std::int64_t ms)
{
    using namespace std::chrono;
    const sys_seconds at {seconds {ms / 1000}};
    // Splits the moment into its day and the time within it: 90,061,000 ms is 90,061 seconds,
    // which is day 1 plus 3,661 seconds, shown as "1970-01-02 01:01:01".
    const auto day = floor<days>(at);
    const hh_mm_ss time {at - day};
    return fmt::format("{} {:02}:{:02}:{:02}", DashboardRoutes::DayLabel(day.time_since_epoch().count()),
        time.hours().count(), time.minutes().count(), time.seconds().count());
}

// Starts a table with its names and column headings; page, chart column, label columns and note
// stay at their defaults unless the collector sets them. The rows pushed later must have one cell
// per heading, in the same order, as the renderers do not check. The id must consist of lower-case
// letters, since ReadQuery and the download route accept nothing else.
Table MakeTable(std::string id, std::string title, std::vector<std::string> columns)
{
    Table table;
    table.id = std::move(id);
    table.title = std::move(title);
    table.columns = std::move(columns);
    return table;
}

// Gives an unnamed group a visible name, so that its row and its chart bar do not appear blank.
std::string Label(std::string_view text) { return text.empty() ? std::string("（未知）") : std::string(text); }

/// The day range of a query as statement parameters: ?1 and ?2 the days, ?3 and ?4 the
/// milliseconds from the first day's start to the end of the last, ?5 the rows to give, ?6
/// the rows to skip.
std::vector<ServerDatabase::Value> RangeOf(const Query& query, std::string_view table)
{
    // A table without a page of its own in the request starts at page 1.
    const auto page = query.pages.find(table);
    const std::int64_t number = page == query.pages.end() ? 1 : page->second;
    const std::int64_t limit = query.whole ? DashboardRoutes::kCsvRows : DashboardRoutes::kPageRows;
    // The upper millisecond is the start of the day after the last, so statements compare with >=
    // ?3 and < ?4: for day 1 alone that is 86,400,000 up to but not including 172,800,000. Page 3
    // skips two pages of rows. A whole table ignores the page and starts at its first row.
    return {query.fromDay, query.toDay, query.fromDay * kDayMs, (query.toDay + 1) * kDayMs, limit,
        query.whole ? 0 : (number - 1) * DashboardRoutes::kPageRows};
}

// The page number to show for a table. It has to follow the same choice as RangeOf, or the pager
// would name a different page from the one whose rows were read.
std::int64_t PageOf(const Query& query, std::string_view table)
{
    const auto page = query.pages.find(table);
    return query.whole || page == query.pages.end() ? 1 : page->second;
}

// Runs a statement for one number, such as a count. A result without an integer reads as 0, while
// a failed query is passed on to the caller as an error.
Result<std::int64_t> Single(ServerDatabase& database, std::string_view sql, const std::vector<ServerDatabase::Value>& parameters)
{
    Result<Rows> rows = database.Query(sql, parameters);
    if (!rows)
        return rows.GetError();
    return ServerDatabase::FirstInteger(*rows).value_or(0);
}

/// A table over another module's tables, which a server without that module lacks: no rows then.
Result<Rows> Optional(ServerDatabase& database, std::string_view sql, const std::vector<ServerDatabase::Value>& parameters, Table& table)
{
    Result<Rows> rows = database.Query(sql, parameters);
    if (rows)
        return rows;
    // The reason goes to the log under the table's id; the reader sees the note on the table
    // instead, and the remaining tables are still collected.
    Log::Warning("dashboard: {}: {}", table.id, rows.GetError().message);
    table.note = "这台服务器没有这部分数据。";
    return Rows {};
}

// Builds one row per day that has events, with new and active installations joined onto it. Events
// and cohorts are summed per day before the join, as joining their raw rows would multiply the
// sums.
Result<Table> Installations(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("installs", "每天的新安装和活跃安装", {"日期", "新安装", "活跃安装", "事件数"});
    table.page = PageOf(query, table.id);
    const auto range = RangeOf(query, table.id);
    // Counts the same days that lead the joined statement below, so the pager agrees with the
    // rows. A day with events but no new installations still has its row, with 0 in that column.
    Result<std::int64_t> total = Single(database, "SELECT COUNT(DISTINCT day) FROM report_days WHERE day BETWEEN ?1 AND ?2", range);
    if (!total)
        return total.GetError();
    table.totalRows = *total;
    // An installation is new on the day of its first event.
    Result<Rows> rows = database.Query(R"(
SELECT e.day, COALESCE(n.fresh, 0), COALESCE(a.active, 0), e.events
FROM (SELECT day, SUM(events) AS events FROM report_days WHERE day BETWEEN ?1 AND ?2 GROUP BY day) e
LEFT JOIN (SELECT day, installations AS active FROM report_day_active WHERE day BETWEEN ?1 AND ?2) a ON a.day = e.day
LEFT JOIN (SELECT first_day, SUM(installs) AS fresh FROM report_cohorts WHERE first_day BETWEEN ?1 AND ?2 GROUP BY first_day) n
    ON n.first_day = e.day
ORDER BY e.day LIMIT ?5 OFFSET ?6)",
        range);
    if (!rows)
        return rows.GetError();
    for (const Row& row : *rows)
        table.rows.push_back({DashboardRoutes::DayLabel(Integer(row[0]).value_or(0)), Count(row[1]), Count(row[2]), Count(row[3])});
    return table;
}

Result<Table> Visits(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("visits", "每天的访问次数和平均时长（来自前后台切换）", {"日期", "访问次数", "平均时长（秒）", "有时长的访问"});
    table.page = PageOf(query, table.id);
    const auto range = RangeOf(query, table.id);
    // Shared by the count and by the rows, so that both see the same days.
    const std::string where = fmt::format("name IN ({}) AND day BETWEEN ?1 AND ?2", kFocusEvents);
    Result<std::int64_t> total = Single(database, fmt::format("SELECT COUNT(DISTINCT day) FROM report_days WHERE {}", where), range);
    if (!total)
        return total.GetError();
    table.totalRows = *total;
    // A visit is counted on the day it starts, its length on the day it ends.
    Result<Rows> rows = database.Query(fmt::format(
        "SELECT day, SUM(visits), SUM(visit_ms), SUM(timed_visits) FROM report_days WHERE {} GROUP BY day ORDER BY day LIMIT ?5 OFFSET ?6",
        where), range);
    if (!rows)
        return rows.GetError();
    for (const Row& row : *rows) {
        const std::int64_t timed = Integer(row[3]).value_or(0);
        // Divides by the visits that have a length, not by those started: 90,000 ms over 4 timed
        // visits gives 22.5 seconds. A day without a timed visit gets a dash. Because a length
        // belongs to the day a visit ends, the average can include a visit begun the day before.
        const std::optional<double> seconds = timed > 0
            ? std::optional<double>(static_cast<double>(Integer(row[2]).value_or(0)) / 1000.0 / static_cast<double>(timed))
            : std::nullopt;
        table.rows.push_back({DashboardRoutes::DayLabel(Integer(row[0]).value_or(0)), Count(row[1]), Decimal(seconds, 1),
            std::to_string(timed)});
    }
    return table;
}

// Builds one row per first day, adding up the cohort rows of its buckets. The count and the rows
// both leave out cohorts without installations, which keeps the pages in step.
Result<Table> Retention(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("retention", "留存：按首次出现的日期分组的安装", {"首日", "安装数", "次日留存", "次日留存率", "7日留存", "7日留存率"});
    table.page = PageOf(query, table.id);
    const auto range = RangeOf(query, table.id);
    // From the totals kept per cohort as events arrive (a day's cohort has a row per bucket).
    Result<std::int64_t> total = Single(database,
        "SELECT COUNT(DISTINCT first_day) FROM report_cohorts WHERE first_day BETWEEN ?1 AND ?2 AND installs > 0", range);
    if (!total)
        return total.GetError();
    table.totalRows = *total;
    Result<Rows> rows = database.Query(R"(
SELECT first_day, SUM(installs), SUM(back_d1), SUM(back_d7)
FROM report_cohorts WHERE first_day BETWEEN ?1 AND ?2 AND installs > 0 GROUP BY first_day ORDER BY first_day LIMIT ?5 OFFSET ?6)",
        range);
    if (!rows)
        return rows.GetError();
    for (const Row& row : *rows) {
        const std::int64_t day = Integer(row[0]).value_or(0);
        const std::int64_t installs = Integer(row[1]).value_or(0);
        const std::int64_t d1 = Integer(row[2]).value_or(0);
        const std::int64_t d7 = Integer(row[3]).value_or(0);
        // A cohort whose later day has not come yet has no figure for it, not a zero.
        const bool d1Known = day + 1 <= query.today;
        // With today at 100, the cohort of day 95 has its next-day figure (96 has come) but not
        // its 7-day one (102 has not). A later day that is today counts as come, so that figure
        // can still grow until the day is over.
        const bool d7Known = day + 7 <= query.today;
        // Both rates are shares of the whole cohort: 40 back out of 100 installations gives
        // "40.0%".
        table.rows.push_back({DashboardRoutes::DayLabel(day), std::to_string(installs),
            d1Known ? std::to_string(d1) : std::string(kNone), d1Known ? Percent(d1, installs) : std::string(kNone),
            d7Known ? std::to_string(d7) : std::string(kNone), d7Known ? Percent(d7, installs) : std::string(kNone)});
    }
    return table;
}

// Builds the level funnel from two sources. Wins and failures are events summed from the daily
// totals, while the installations that reached a level or stopped there come from each
// installation's furthest level. Attempts can therefore outnumber installations, and the two rates
// are shares of attempts.
Result<Table> Levels(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("levels", "关卡漏斗（按安装计）", {"关卡", "到达的安装", "通过", "失败", "通过率", "失败率", "停在这一关"});
    table.page = PageOf(query, table.id);
    const auto range = RangeOf(query, table.id);
    // Levels count from 1 here; event rows with level 0 or below are left out of the count and of
    // the rows.
    const std::string where = fmt::format("name IN ({}) AND level > 0 AND day BETWEEN ?1 AND ?2", kLevelEvents);
    Result<std::int64_t> total = Single(database, fmt::format("SELECT COUNT(DISTINCT level) FROM report_days WHERE {}", where), range);
    if (!total)
        return total.GetError();
    table.totalRows = *total;
    Result<Rows> rows = database.Query(fmt::format(R"(
SELECT level, SUM(CASE WHEN name = 'SongLevel_Win' THEN events ELSE 0 END), SUM(CASE WHEN name = 'SongLevel_Fail' THEN events ELSE 0 END)
FROM report_days WHERE {} GROUP BY level ORDER BY level LIMIT ?5 OFFSET ?6)",
                                                       where),
        range);
    if (!rows)
        return rows.GetError();
    // The code below takes its lowest level from the first row, so there must be one. A range
    // without level events, or a page past the last, ends here with an empty table.
    if (rows->empty())
        return table;
    // Of the installations seen in the range, how many got to each level (their furthest is
    // that level or one past it) and how many stopped there.
    std::vector<ServerDatabase::Value> furthestRange(range.begin(), range.begin() + 2);
    // This list has its own ?3: the lowest level on this page, which is the first row's because
    // the rows are sorted by level. Installations that stopped below it matter to no row shown.
    furthestRange.emplace_back(Integer(rows->front()[0]).value_or(0));
    // An installation counts as seen in the range when its first and last days overlap it: it was
    // last seen on or after the first day and first seen on or before the last.
    Result<Rows> furthest = database.Query(
        "SELECT furthest, COUNT(*) FROM report_installations WHERE last_day >= ?1 AND first_day <= ?2 AND furthest >= ?3 "
        "GROUP BY furthest ORDER BY furthest DESC",
        furthestRange);
    if (!furthest)
        return furthest.GetError();
    // Furthest level to the number of installations that stopped there. The ordering by level is
    // what lets the sum below start at a given level.
    std::map<std::int64_t, std::int64_t> stopped;
    for (const Row& row : *furthest)
        stopped[Integer(row[0]).value_or(0)] = Integer(row[1]).value_or(0);
    // Whoever stopped at a level or beyond it has reached it. With 5 installations stopped at
    // level 1, 3 at level 2 and 2 at level 4, level 2 was reached by 5 and level 3 by 2.
    const auto reached = [&stopped](std::int64_t level) {
        std::int64_t count = 0;
        for (auto at = stopped.lower_bound(level); at != stopped.end(); ++at)
            count += at->second;
        return count;
    };
    for (const Row& row : *rows) {
        const std::int64_t level = Integer(row[0]).value_or(0);
        const std::int64_t passed = Integer(row[1]).value_or(0);
        const std::int64_t failed = Integer(row[2]).value_or(0);
        // 3 wins and 1 failure give 75.0% and 25.0%. The test before the lookup keeps the index
        // operator from adding an entry for a level where no one stopped.
        table.rows.push_back({fmt::format("第{}关", level), std::to_string(reached(level)), std::to_string(passed),
            std::to_string(failed), Percent(passed, passed + failed), Percent(failed, passed + failed),
            std::to_string(stopped.contains(level) ? stopped[level] : 0)});
    }
    return table;
}

// Builds one row per pair of placement and network, the pairs with most shows first.
Result<Table> Ads(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("ads", "广告展示和收益（按广告位和广告网络）", {"广告位", "广告网络（编号）", "展示", "收益"});
    // Columns count from 0: the bars draw the shows, and since a placement alone does not identify
    // a row, the first two cells together label it.
    table.chartColumn = 2;
    table.labelColumns = 2;
    table.page = PageOf(query, table.id);
    const auto range = RangeOf(query, table.id);
    const std::string where = fmt::format("name IN ({}) AND day BETWEEN ?1 AND ?2", kImpressionEvents);
    // A row is a pair of columns, so the pairs are grouped in a subquery and the groups counted.
    Result<std::int64_t> total = Single(database,
        fmt::format("SELECT COUNT(*) FROM (SELECT 1 FROM report_days WHERE {} GROUP BY placement, network) grouped", where), range);
    if (!total)
        return total.GetError();
    table.totalRows = *total;
    // Equal counts are ordered by placement and then network, so a row does not drift from one
    // page to another between requests.
    Result<Rows> rows = database.Query(fmt::format(R"(
SELECT placement, network, SUM(events), SUM(revenue) FROM report_days WHERE {}
GROUP BY placement, network ORDER BY 3 DESC, 1, 2 LIMIT ?5 OFFSET ?6)",
                                                       where),
        range);
    if (!rows)
        return rows.GetError();
    // Revenue keeps four places, as small sums would vanish at two; a group without a revenue
    // value shows a dash rather than zero.
    for (const Row& row : *rows)
        table.rows.push_back({Label(Text(row[0])), Label(Text(row[1])), Count(row[2]), Decimal(Number(row[3]), 4)});
    return table;
}

// Sets requests for ads against shows and completed rewards. The table has one row for each entry
// of kFormats, present even when nothing happened in the range, and so needs no paging.
Result<Table> AdFill(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("adfill", "广告请求、填充和激励视频完成", {"广告类型", "请求展示", "展示", "填充率", "激励完成"});
    table.chartColumn = 2;
    // One row of the table as the event names that feed its columns. An empty name means there is
    // no such event for this kind of ad, which shows as a dash instead of a zero.
    struct Format {
        const char* label;
        const char* request; // may be empty: the banner is not asked for
        const char* show;
        const char* completed;
    };
    // The names are compared letter by letter with the stored events and are repeated in the query
    // below; a name changed on one side alone would count as 0.
    static constexpr Format kFormats[] = {
        {"激励视频", "RewardVideo_ReqeustShow", "Uparpu_RewardedVideo_Show", "Uparpu_RewardedVideo_Reward"},
        {"插屏", "Interstitial_RequestShow", "Uparpu_Interstitial_Show", ""},
        {"横幅", "", "Uparpu_Banner_Show", ""},
    };
    Result<Rows> rows = database.Query(R"(
SELECT name, SUM(events) FROM report_days WHERE name IN ('RewardVideo_ReqeustShow', 'Uparpu_RewardedVideo_Show',
    'Uparpu_RewardedVideo_Reward', 'Interstitial_RequestShow', 'Uparpu_Interstitial_Show', 'Uparpu_Banner_Show')
    AND day BETWEEN ?1 AND ?2 GROUP BY name)",
        RangeOf(query, table.id));
    if (!rows)
        return rows.GetError();
    // The transparent comparison lets the lookup below search by string_view without building a
    // string.
    std::map<std::string, std::int64_t, std::less<>> counts;
    for (const Row& row : *rows)
        counts[Text(row[0])] = Integer(row[1]).value_or(0);
    // Grouping gives no row for an event that did not occur, so a name that is absent counts as 0.
    const auto of = [&counts](std::string_view name) { return counts.contains(name) ? counts.find(name)->second : 0; };
    for (const Format& format : kFormats) {
        // Without a request event there is nothing to divide by, so both the requests and the fill
        // rate show a dash. 150 shows for 200 requests give "75.0%".
        const bool asked = *format.request != '\0';
        table.rows.push_back({format.label, asked ? std::to_string(of(format.request)) : std::string(kNone),
            std::to_string(of(format.show)), asked ? Percent(of(format.show), of(format.request)) : std::string(kNone),
            *format.completed ? std::to_string(of(format.completed)) : std::string(kNone)});
    }
    table.totalRows = static_cast<std::int64_t>(table.rows.size());
    return table;
}

// Sums up the cash flow from three sources: offers held per player, ledger entries by kind, and
// withdrawals. Each is read through Optional, so a source that cannot be read leaves a note and
// the others still show.
Result<Table> Cash(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("cash", "现金：红包和提现（来自账本）", {"项目", "次数", "金额（元）"});
    const auto range = RangeOf(query, table.id);
    // Offers are counted per player, not dated: they are every offer so far.
    Result<Rows> offers = Optional(database,
        "SELECT COALESCE(SUM(offers), 0), SUM(CASE WHEN pending_fen IS NOT NULL THEN 1 ELSE 0 END), "
        "COALESCE(SUM(pending_fen), 0) FROM cs_players",
        {}, table);
    // The dated statements use the millisecond bounds ?3 and ?4 of the range, as the ledger and
    // the withdrawals are stamped with a time rather than a day.
    Result<Rows> ledger = Optional(database,
        "SELECT kind, COUNT(*), COALESCE(SUM(fen), 0) FROM cash_ledger WHERE at_ms >= ?3 AND at_ms < ?4 GROUP BY kind", range, table);
    Result<Rows> withdrawals = Optional(database,
        "SELECT COUNT(*), COALESCE(SUM(fen), 0) FROM cs_withdrawals WHERE at_ms >= ?3 AND at_ms < ?4", range, table);
    if (!offers || !ledger || !withdrawals)
        return Error {"the cash figures could not be read"};
    // A sum without grouping gives one row even over an empty table, so no row here means the
    // table could not be read. These two lines are then left out rather than shown as zero.
    if (!offers->empty()) {
        const Row& row = offers->front();
        table.rows.push_back({"发放的红包（至今）", Count(row[0]), std::string(kNone)});
        table.rows.push_back({"发放了还没打开的红包（现在）", Count(row[1]), Yuan(Integer(row[2]).value_or(0))});
    }
    // Kind of ledger entry to its number of entries and their sum in fen.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> kinds;
    for (const Row& row : *ledger)
        kinds[Text(row[0])] = {Integer(row[1]).value_or(0), Integer(row[2]).value_or(0)};
    // A kind without entries in the range has no row, and stands for zero entries and zero fen;
    // its line in the table is still shown.
    const auto kind = [&kinds](const std::string& name) { return kinds.contains(name) ? kinds[name] : std::pair<std::int64_t, std::int64_t> {}; };
    // The name must equal the kind stored in the ledger, or this line would read 0.
    const auto [opened, openedFen] = kind("red packet");
    table.rows.push_back({"打开并入账的红包", std::to_string(opened), Yuan(openedFen)});
    const auto [wheel, wheelFen] = kind(std::string(LedgerWheelCash::kKind));
    table.rows.push_back({"转盘现金入账", std::to_string(wheel), Yuan(wheelFen)});
    if (!withdrawals->empty()) {
        const Row& row = withdrawals->front();
        table.rows.push_back({"申请的提现", Count(row[0]), Yuan(Integer(row[1]).value_or(0))});
    }
    table.totalRows = static_cast<std::int64_t>(table.rows.size());
    return table;
}

// Builds one row per day on which the wheel was spun. The player column counts the day's rows,
// which matches the number of players as long as gs_wheel keeps one row per player and day.
Result<Table> Wheel(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("wheel", "转盘：每天的抽奖次数和奖品", {"日期", "抽奖次数", "抽奖的玩家", "现金奖品（元）"});
    table.page = PageOf(query, table.id);
    std::vector<ServerDatabase::Value> range = RangeOf(query, table.id);
    // This table stores its days as text, so the first two parameters are replaced by labels such
    // as "2024-01-05". Labels have a fixed width with the year first, so comparing them as text
    // gives the order of the dates. The paging parameters stay as they were.
    range[0] = DashboardRoutes::DayLabel(query.fromDay);
    range[1] = DashboardRoutes::DayLabel(query.toDay);
    Result<Rows> total = Optional(database, "SELECT COUNT(DISTINCT day) FROM gs_wheel WHERE day BETWEEN ?1 AND ?2 AND spins > 0", range, table);
    Result<Rows> rows = Optional(database,
        "SELECT day, SUM(spins), COUNT(*), SUM(cash) FROM gs_wheel WHERE day BETWEEN ?1 AND ?2 AND spins > 0 "
        "GROUP BY day ORDER BY day LIMIT ?5 OFFSET ?6",
        range, table);
    if (!total || !rows)
        return Error {"the wheel figures could not be read"};
    table.totalRows = ServerDatabase::FirstInteger(*total).value_or(0);
    for (const Row& row : *rows)
        table.rows.push_back({Text(row[0]), Count(row[1]), Count(row[2]), Decimal(Number(row[3]))});
    return table;
}

// Compares the A/B groups over installations whose first day lies in the range. It reads one list
// of at most 100 groups and takes no page from the query.
Result<Table> Buckets(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("buckets", "A/B 分组对比（按首日在范围内的安装）", {"分组", "安装数", "平均最远关卡", "次日留存率", "7日留存率"});
    const auto range = RangeOf(query, table.id);
    // Takes the two days and puts today's number in third place, where the range would have the
    // starting millisecond.
    std::vector<ServerDatabase::Value> parameters(range.begin(), range.begin() + 2);
    parameters.emplace_back(query.today);
    // Retention counts only among installations old enough to have had the later day.
    Result<Rows> rows = database.Query(R"(
SELECT bucket, SUM(installs), SUM(furthest_sum) * 1.0 / NULLIF(SUM(furthest_installs), 0),
    SUM(CASE WHEN first_day + 1 <= ?3 THEN back_d1 ELSE 0 END), SUM(CASE WHEN first_day + 1 <= ?3 THEN installs ELSE 0 END),
    SUM(CASE WHEN first_day + 7 <= ?3 THEN back_d7 ELSE 0 END), SUM(CASE WHEN first_day + 7 <= ?3 THEN installs ELSE 0 END)
FROM report_cohorts WHERE first_day BETWEEN ?1 AND ?2 AND installs > 0 GROUP BY bucket ORDER BY bucket LIMIT 100)",
        parameters);
    if (!rows)
        return rows.GetError();
    // Each rate divides by the installations old enough for it, not by the group's full number.
    // With today at 100, a cohort of day 97 counts towards next-day retention (98 has come) but is
    // left out of both sides of the 7-day rate (104 has not). If no installation has a furthest
    // level, NULLIF makes the average NULL and the cell a dash.
    for (const Row& row : *rows)
        table.rows.push_back({Label(Text(row[0])), Count(row[1]), Decimal(Number(row[2]), 1),
            Percent(Integer(row[3]).value_or(0), Integer(row[4]).value_or(0)),
            Percent(Integer(row[5]).value_or(0), Integer(row[6]).value_or(0))});
    // The rows are given in one piece, so their number is the total the pager shows.
    table.totalRows = static_cast<std::int64_t>(table.rows.size());
    return table;
}

// Builds one row per distinct error, joined over the days by its digest. The first and last times
// span the chosen range, not the error's whole history.
Result<Table> Errors(ServerDatabase& database, const Query& query)
{
    Table table = MakeTable("errors", "错误报告（按错误信息分组，最多的在前）", {"错误信息", "次数", "首次", "最近"});
    table.page = PageOf(query, table.id);
    const auto range = RangeOf(query, table.id);
    Result<std::int64_t> total = Single(database, "SELECT COUNT(DISTINCT digest) FROM report_error_days WHERE day BETWEEN ?1 AND ?2", range);
    if (!total)
        return total.GetError();
    table.totalRows = *total;
    // Most reports come first, then the most recent; the digest settles what is still equal, so
    // pages keep their order. A digest can have a row per day, and MAX picks one excerpt for the
    // group.
    Result<Rows> rows = database.Query(R"(
SELECT digest, SUM(reports), MIN(first_ms), MAX(last_ms), MAX(excerpt), MAX(bytes) FROM report_error_days
WHERE day BETWEEN ?1 AND ?2 GROUP BY digest ORDER BY 2 DESC, 4 DESC, 1 LIMIT ?5 OFFSET ?6)",
        range);
    if (!rows)
        return rows.GetError();
    for (const Row& row : *rows) {
        // The length of the full message, which may be more than the stored excerpt.
        const std::int64_t bytes = Integer(row[5]).value_or(0);
        std::string message = Text(row[4]);
        // Both sides count bytes, not characters. An excerpt of 500 bytes from a message of 2,000
        // gets a suffix saying that the whole has 2000 bytes.
        if (bytes > static_cast<std::int64_t>(message.size()))
            message += fmt::format("……（共 {} 字节）", bytes);
        table.rows.push_back({message, Count(row[1]), DateTime(Integer(row[2]).value_or(0)), DateTime(Integer(row[3]).value_or(0))});
    }
    // Says how many groups come after this page: if a page held 50 rows, page 2 of 130 groups
    // would leave 30. A download has no pages and gets no such note.
    if (!query.whole && table.totalRows > table.page * DashboardRoutes::kPageRows)
        table.note = fmt::format("另有 {} 组", table.totalRows - table.page * DashboardRoutes::kPageRows);
    return table;
}

// Ties a table's id to the function that collects it and to its place on the page.
struct Section {
    std::string_view id;
    std::string_view heading; // the heading the section starts under, if it starts one
    // A plain function pointer, which lets the list below be a compile-time constant.
    Result<Table> (*collect)(ServerDatabase&, const Query&);
};
// The order here is the order on the page, and an empty heading leaves a table under the heading
// before it. An id must equal the one its collector gives to MakeTable, as Page looks the heading
// up by it. The download route and Collect also work from this list, so a new table needs a
// collector and a line here.
constexpr Section kSections[] = {
    {"installs", "安装", Installations},
    {"visits", "", Visits},
    {"retention", "", Retention},
    {"levels", "关卡", Levels},
    {"ads", "广告", Ads},
    {"adfill", "", AdFill},
    {"cash", "现金和转盘", Cash},
    {"wheel", "", Wheel},
    {"buckets", "A/B 分组", Buckets},
    {"errors", "错误", Errors},
};

/// The number a chart draws from a cell: "12", "3.5", "40.0%"; nothing for "—".
std::optional<double> ChartValue(std::string_view cell)
{
    // Bars are scaled against each other within one column, so the unit can be dropped.
    if (cell.ends_with('%'))
        cell.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    // The whole cell has to be a number: "2024-01-05" would parse as 2024 and stop at the dash,
    // and is refused. CsvCell relies on this too, to tell a negative number from other text that
    // starts with a minus.
    if (error != std::errc() || end != cell.data() + cell.size())
        return std::nullopt;
    return value;
}

/// A horizontal bar chart of a table: one bar per row, labelled with its first cell.
std::string BarChart(const Table& table)
{
    constexpr int kRowHeight = 26;
    constexpr int kLabelWidth = 300;
    constexpr int kBarWidth = 380;
    // Starts at 0, so a chart without a positive value keeps 0 here and the width below does not
    // divide by it.
    double most = 0;
    for (const auto& row : table.rows)
        most = std::max(most, ChartValue(row[static_cast<std::size_t>(table.chartColumn)]).value_or(0));
    // An empty table keeps the height of one row for its "no data" line. Three rows give 3 * 26 +
    // 10 = 88 pixels.
    const int height = std::max(1, static_cast<int>(table.rows.size())) * kRowHeight + 10;
    const std::string title = fmt::format("{}：{}", table.title, table.columns[static_cast<std::size_t>(table.chartColumn)]);
    std::string svg = fmt::format("<svg id=\"chart-{}\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" "
                                  "role=\"img\" aria-label=\"{}\">\n",
        table.id, kLabelWidth + kBarWidth + 90, height, Escape(title));
    if (table.rows.empty())
        svg += "<text x=\"4\" y=\"18\" class=\"none\">无数据</text>\n";
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const std::string& cell = table.rows[i][static_cast<std::size_t>(table.chartColumn)];
        const double value = ChartValue(cell).value_or(0);
        const int y = static_cast<int>(i) * kRowHeight + 4;
        // The largest value fills the 380 pixels and the others take their share: 50 against a
        // largest of 200 gives 95. One pixel is the least, so a zero or a dash still leaves a
        // visible mark.
        const int width = std::max(1, most > 0 ? static_cast<int>(value / most * kBarWidth) : 1);
        std::string whole = table.rows[i][0];
        // Joins as many leading cells as the table says it takes to identify a row; with one label
        // column the loop does not run.
        for (int column = 1; column < table.labelColumns; ++column)
            whole += " · " + table.rows[i][static_cast<std::size_t>(column)];
        std::string label = FirstCharacters(whole, kChartLabelCharacters);
        // The cut text is a prefix of the whole, so being shorter means something was cut off.
        if (label.size() < whole.size())
            label += "…";
        // Escaping comes after the cut, as cutting escaped text could split an entity. The value
        // is written just right of its bar, and the text sits 14 pixels below the top of its row.
        svg += fmt::format("<g class=\"row\" data-label=\"{0}\" data-value=\"{1}\"><text x=\"4\" y=\"{2}\">{0}</text>"
                           "<rect x=\"{3}\" y=\"{4}\" width=\"{5}\" height=\"18\" rx=\"3\"/>"
                           "<text x=\"{6}\" y=\"{2}\" class=\"value\">{1}</text></g>\n",
            Escape(label), Escape(cell), y + 14, kLabelWidth, y, width, kLabelWidth + width + 6);
    }
    return svg + "</svg>\n";
}

// The chosen days as link parameters. The ampersand is already written as an entity, so the result
// belongs inside an HTML attribute and not in a plain address.
std::string RangeParameters(const Query& query)
{
    return fmt::format("from={}&amp;to={}", DashboardRoutes::DayLabel(query.fromDay), DashboardRoutes::DayLabel(query.toDay));
}

std::string Pager(const Table& table, const Query& query)
{
    // Rounds up, so a last page that is partly filled counts: at 50 rows a page, 101 rows make 3
    // pages. An empty table still has page 1.
    const std::int64_t pages = std::max<std::int64_t>(1, (table.totalRows + DashboardRoutes::kPageRows - 1) / DashboardRoutes::kPageRows);
    std::string links;
    // Keeps the pages chosen for the other tables and replaces this table's own, so that turning
    // one page does not reset the rest. The fragment brings the reader back to the same section.
    // The ids come from ReadQuery, which admits letters only, so they need no escaping.
    const auto link = [&](std::int64_t page, std::string_view text) {
        std::string others;
        for (const auto& [id, number] : query.pages) {
            if (id != table.id)
                others += fmt::format("&amp;page-{}={}", id, number);
        }
        return fmt::format("<a href=\"{}?{}{}&amp;page-{}={}#{}\">{}</a>", DashboardRoutes::kPath, RangeParameters(query), others,
            table.id, page, table.id, text);
    };
    if (table.page > 1)
        links += link(table.page - 1, "上一页") + " ";
    if (table.page < pages)
        links += link(table.page + 1, "下一页") + " ";
    // The download link carries the days but no page, as a CSV starts at the table's first row.
    return fmt::format("<p class=\"pager\">第 {} 页，共 {} 页（{} 行） {}<a href=\"{}/{}.csv?{}\">下载 CSV</a></p>\n", table.page, pages,
        table.totalRows, links, DashboardRoutes::kPath, table.id, RangeParameters(query));
}

// Headings and cells are escaped here, at the last step; collectors hand over raw text, and
// escaping there as well would show the entities to the reader.
std::string HtmlTable(const Table& table)
{
    std::string html = "<table>\n<thead><tr>";
    for (const std::string& column : table.columns)
        html += "<th>" + Escape(column) + "</th>";
    html += "</tr></thead>\n<tbody>\n";
    for (const auto& row : table.rows) {
        html += "<tr>";
        for (const std::string& cell : row)
            html += "<td>" + Escape(cell) + "</td>";
        html += "</tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

std::string CsvCell(std::string_view cell)
{
    // A copy, because the cell may get an apostrophe in front. A minus sign needs one only when
    // the cell is not a number: "-3.5" stays as it is, while "-1+2" becomes "'-1+2".
    std::string text(cell);
    // A cell a spreadsheet would take for a formula is kept as text.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '@' || text[0] == '\t' || text[0] == '\r'
            || (text[0] == '-' && !ChartValue(text))))
        text.insert(text.begin(), '\'');
    // A cell without a comma, a quote or a line break can stand bare.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    // Inside quotes a quote is written twice: a"b becomes "a""b".
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Answers a request that does not come from an operator: a small page with a login link for the
// dashboard, a line of plain text for a download. The refusal must not be cached, or it could
// still be shown after the login.
void RefuseStranger(httplib::Response& response, bool page)
{
    response.status = 401;
    response.set_header("WWW-Authenticate", "Bearer");
    response.set_header("Cache-Control", "no-store");
    if (page)
        response.set_content("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>需要登录</title></head>"
                             "<body><p>需要运营口令：<a href=\"/admin/login\">登录</a></p></body></html>\n",
            "text/html; charset=utf-8");
    else
        response.set_content("operator credential needed\n", "text/plain; charset=utf-8");
}

// Today's day number in UTC, in the same count as the days of a Query, so the two can be compared
// directly.
std::int64_t Today()
{
    using namespace std::chrono;
    return floor<days>(system_clock::now()).time_since_epoch().count();
}

} // namespace

// Writes a day number as YYYY-MM-DD: day 0 is "1970-01-01". The padding to a fixed width matters
// beyond looks, since Wheel compares these labels as text.
std::string DashboardRoutes::DayLabel(std::int64_t day)
{
    using namespace std::chrono;
    const year_month_day date {sys_days {days {day}}};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()));
}

// The reverse of DayLabel for years of four digits; text of another shape, or a date that does not
// exist, gives nullopt.
std::optional<std::int64_t> DashboardRoutes::DayOf(std::string_view label)
{
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // Fixing the length first also keeps the offsets used below inside the text.
    if (label.size() != 10 || label[4] != '-' || label[7] != '-')
        return std::nullopt;
    // Reads one field and demands that it be used up: "1x" as a month would parse as 1 and stop,
    // and is refused.
    const auto number = [&label](std::size_t from, std::size_t length, auto& out) {
        const auto [end, error] = std::from_chars(label.data() + from, label.data() + from + length, out);
        return error == std::errc() && end == label.data() + from + length;
    };
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date {std::chrono::year {year}, std::chrono::month {month}, std::chrono::day {day}};
    // The fields may be numbers and still make no date, such as 2023-02-30.
    if (!date.ok())
        return std::nullopt;
    return sys_days {date}.time_since_epoch().count();
}

// Turns the request's parameters into a checked Query, or an error whose text is sent to the
// client. Names it does not know are ignored. When a name is repeated, the last one counts, as a
// multimap keeps equal names in the order they were added.
Result<DashboardRoutes::Query> DashboardRoutes::ReadQuery(const std::multimap<std::string, std::string>& parameters, std::int64_t today)
{
    Query query;
    query.today = today;
    query.toDay = today;
    // Both ends count, so the default covers 30 days including today. A request that gives one end
    // keeps the default for the other.
    query.fromDay = today - 29;
    for (const auto& [name, value] : parameters) {
        if (name == "from" || name == "to") {
            const std::optional<std::int64_t> day = DayOf(value);
            if (!day)
                return Error {fmt::format("{} wants a day as YYYY-MM-DD", name)};
            (name == "from" ? query.fromDay : query.toDay) = *day;
        } else if (name.starts_with("page-")) {
            // The name goes back into the page's links: only a table's id is taken.
            const std::string_view table = std::string_view(name).substr(5);
            if (table.empty() || table.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos)
                return Error {fmt::format("{} names no table", name)};
            std::int64_t page = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), page);
            // The text has to be a number to its end, from 1 up. The upper limit bounds the row
            // offset that RangeOf computes from it.
            if (error != std::errc() || end != value.data() + value.size() || page < 1 || page > 1'000'000)
                return Error {fmt::format("{} wants a page number", name)};
            query.pages[name.substr(5)] = page;
        }
    }
    if (query.fromDay > query.toDay)
        return Error {"from comes after to"};
    // The range includes both ends, so equal days make 1. The check above has already made sure
    // the difference is not negative.
    if (query.toDay - query.fromDay + 1 > kMaxRangeDays)
        return Error {fmt::format("a range of at most {} days", kMaxRangeDays)};
    return query;
}

// Runs the collectors in the order of kSections, or just the one whose id is given in `only`; an
// empty `only` means the full set. The first collector that fails ends the whole collection, and
// its id is put before the message.
Result<DashboardRoutes::Figures> DashboardRoutes::Collect(ServerDatabase& database, const Query& query, std::string_view only)
{
    Figures figures;
    figures.query = query;
    for (const Section& section : kSections) {
        if (!only.empty() && section.id != only)
            continue;
        Result<Table> table = section.collect(database, query);
        if (!table)
            return Error {fmt::format("{}: {}", section.id, table.GetError().message)};
        figures.tables.push_back(std::move(*table));
    }
    // The number of malformed reports appears on the page and not in a CSV, so a single table does
    // not pay for the query.
    if (only.empty()) {
        Result<std::int64_t> bad = Single(database,
            "SELECT COUNT(*) FROM reports WHERE framing = 'bad' AND received_ms >= ?3 AND received_ms < ?4", RangeOf(query, ""));
        if (!bad)
            return bad.GetError();
        figures.badReports = *bad;
    }
    return figures;
}

// Renders collected figures as one self-contained page and reads nothing from the database. The
// colour rules name the chart ids that BarChart builds from the table ids, so renaming a table
// means changing them too.
std::string DashboardRoutes::Page(const Figures& figures)
{
    std::string page = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>运营数据</title>
<style>
body { font-family: sans-serif; margin: 0 auto; max-width: 72em; padding: 1em 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.2em; margin-top: 2em; border-bottom: 1px solid #ccc; padding-bottom: .2em; }
h3 { font-size: 1em; margin: 1.4em 0 .4em; }
svg text { font-size: 13px; fill: #333; }
svg text.value { fill: #555; }
svg rect { fill: #4a7fd6; }
#chart-levels rect, #chart-retention rect { fill: #3aa55d; }
#chart-ads rect, #chart-adfill rect { fill: #d69a3a; }
#chart-errors rect { fill: #a04ad6; }
table { border-collapse: collapse; margin: .4em 0; font-size: 13px; background: #fff; }
th, td { border: 1px solid #ddd; padding: .2em .6em; text-align: right; vertical-align: top; }
th:first-child, td:first-child { text-align: left; max-width: 40em; overflow-wrap: anywhere; }
th { background: #eef2f8; }
p.note, p.pager { color: #666; font-size: 13px; }
form { margin: 1em 0; }
</style>
</head>
<body>
<h1>运营数据</h1>
)";
    const Query& query = figures.query;
    // The form sends back the two days and no page numbers, so a new range starts each table at
    // its first page.
    page += fmt::format("<form method=\"get\" action=\"{}\">日期（UTC）从 <input type=\"date\" name=\"from\" value=\"{}\"> 到 "
                        "<input type=\"date\" name=\"to\" value=\"{}\"> <button type=\"submit\">查看</button></form>\n",
        kPath, DayLabel(query.fromDay), DayLabel(query.toDay));
    page += fmt::format("<p class=\"note\">这段时间共 {} 条格式不对的上报已保存并标出。</p>\n", figures.badReports);
    for (const Table& table : figures.tables) {
        const auto section = std::find_if(std::begin(kSections), std::end(kSections), [&table](const Section& s) { return s.id == table.id; });
        // Most tables follow one that already opened their group, and have no heading of their
        // own.
        if (section != std::end(kSections) && !section->heading.empty())
            page += fmt::format("<h2>{}</h2>\n", Escape(section->heading));
        page += fmt::format("<section id=\"{}\">\n<h3>{}</h3>\n", table.id, Escape(table.title));
        // The chart and the table are drawn from the same rows, so the bars show the current page
        // and are scaled to its largest value.
        page += BarChart(table) + HtmlTable(table);
        if (!table.note.empty())
            page += fmt::format("<p class=\"note\">{}</p>\n", Escape(table.note));
        page += Pager(table, query) + "</section>\n";
    }
    return page + "</body>\n</html>\n";
}

// Writes the headings and then the rows, with a comma between cells and CRLF after each line.
// Cells pass through CsvCell and not Escape, as this is not HTML.
std::string DashboardRoutes::Csv(const Table& table)
{
    std::string csv;
    const auto line = [&csv](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            csv += (i ? "," : "") + CsvCell(cells[i]);
        csv += "\r\n";
    };
    line(table.columns);
    for (const auto& row : table.rows)
        line(row);
    return csv;
}

// Adds the page and the CSV route to the server. The handlers hold `context` by reference, so it
// must stay alive for as long as the server can call them.
Result<void> DashboardRoutes::Register(httplib::Server& server, ServerContext& context)
{
    // The report tables must exist before a collector queries them; if they cannot be created, no
    // route is added.
    if (Result<void> schema = ReportRoutes::CreateSchema(context.database); !schema)
        return schema;
    // Shared by both routes. When the parameters are wrong it has already written the 400 reply,
    // so a caller that gets nullopt just returns. It captures nothing, and the handlers keep their
    // own copies after Register returns.
    const auto read = [](const httplib::Request& request, httplib::Response& response) -> std::optional<Query> {
        Result<Query> query = ReadQuery(request.params, Today());
        if (query)
            return *query;
        response.status = 400;
        response.set_content(query.GetError().message + "\n", "text/plain; charset=utf-8");
        return std::nullopt;
    };
    server.Get(std::string(kPath), [&context, read](const httplib::Request& request, httplib::Response& response) {
        // Comes before the parameters are read and the database is queried. A server with no
        // operator check configured refuses every request here.
        if (!context.isOperator || !context.isOperator(request))
            return RefuseStranger(response, true);
        const std::optional<Query> query = read(request, response);
        if (!query)
            return;
        Result<Figures> figures = Collect(context.database, *query);
        if (!figures) {
            // The cause is kept in the log; the client gets a general sentence.
            Log::Warning("dashboard: {}", figures.GetError().message);
            response.status = 500;
            response.set_content("the figures could not be read", "text/plain; charset=utf-8");
            return;
        }
        // The figures are meant for operators and change as events arrive, so no copy should be
        // stored on the way.
        response.set_header("Cache-Control", "no-store");
        // The page runs nothing and loads nothing, and no other site may frame it.
        response.set_header("Content-Security-Policy", std::string(kPagePolicy));
        response.set_content(Page(*figures), "text/html; charset=utf-8");
    });
    server.Get(R"(/dashboard/([a-z]+)\.csv)", [&context, read](const httplib::Request& request, httplib::Response& response) {
        if (!context.isOperator || !context.isOperator(request))
            return RefuseStranger(response, false);
        const std::string id = request.matches[1];
        // From here on the id is one from kSections, so it can name the file and make Collect run
        // a collector.
        if (std::none_of(std::begin(kSections), std::end(kSections), [&id](const Section& s) { return s.id == id; })) {
            response.status = 404;
            response.set_content("no such table\n", "text/plain; charset=utf-8");
            return;
        }
        std::optional<Query> query = read(request, response);
        if (!query)
            return;
        // Makes RangeOf start at the first row with the CSV row limit, so page parameters in the
        // address have no effect on the download.
        query->whole = true;
        Result<Figures> figures = Collect(context.database, *query, id);
        // The check for an empty list guards the call to front() below.
        if (!figures || figures->tables.empty()) {
            response.status = 500;
            response.set_content("the figures could not be read", "text/plain; charset=utf-8");
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_header("Content-Disposition", fmt::format("attachment; filename=\"{}.csv\"", id));
        response.set_content(Csv(figures->tables.front()), "text/csv; charset=utf-8");
    });
    return {};
}
