/*
 * Builds an HTML page of charts from the stored client reports and serves it at one GET route.
 * Each request runs the whole chain anew: Collect queries the database and tallies in memory, Page
 * turns the tallies into label and count rows, and BarChart draws each set of rows as inline SVG.
 * The page is written only after every query has succeeded; otherwise the reply is a plain 500.
 * Nothing is cached between requests, so the database is the only shared state. Text from clients
 * reaches the markup through Clean and Escape.
 */
#include "server/dashboard_routes.h"

#include "server/report_routes.h"
#include "server/server_database.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>

namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;

// Quotes are replaced as well as angle brackets because the result goes into attribute values as
// well as element text. One pass over the input keeps the ampersands of the inserted entities from
// being escaped again: a<b becomes a&lt;b.
std::string Escape(std::string_view text)
{
    std::string out;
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

/// Text that is valid UTF-8 whatever bytes a client sent.
std::string Clean(std::string_view text)
{
    // Invalid bytes become the Unicode replacement character instead of making dump throw, and
    // other non-ASCII text stays readable. The result is a JSON string literal: it keeps its
    // surrounding quotes, which the caller strips, and a line break inside it appears as backslash
    // and n.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Takes whole hours since the Unix epoch and labels them in UTC: 25 gives 1970-01-02 01:00.
std::string HourLabel(std::int64_t hour)
{
    using namespace std::chrono;
    const sys_seconds start {seconds {hour * 3600}};
    const auto day = floor<days>(start);
    const year_month_day date {day};
    const auto hours = duration_cast<std::chrono::hours>(start - day).count();
    return fmt::format("{:04}-{:02}-{:02} {:02}:00", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), hours);
}

/// Who sent an event, as far as its user info tells.
std::string PlayerOf(const nlohmann::json& event)
{
    const auto info = event.find("userInfo");
    // Events without a user info object all share the empty key, so together they count as one
    // player.
    if (info == event.end() || !info->is_object())
        return {};
    std::string key;
    // Each field adds its separator even when absent, so a value keeps its position: x as
    // identifier gives x|||||| while x as idfa gives |x|||||, two different players. Changing the
    // order or the list changes every key.
    for (const char* field : {"identifier", "idfa", "AndroidID", "IMEI", "OAID", "channelID"}) {
        const auto value = info->find(field);
        key += (value != info->end() && value->is_string() ? value->get<std::string>() : std::string()) + '|';
    }
    return key;
}

std::optional<int> LevelOf(const nlohmann::json& event)
{
    const auto parameters = event.find("parameters");
    if (parameters == event.end() || !parameters->is_object())
        return std::nullopt;
    const auto level = parameters->find("LevelId");
    if (level == parameters->end() || !level->is_string())
        return std::nullopt;
    const std::string& text = level->get_ref<const std::string&>();
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole string must be a number of at least 1: 12 is accepted, while 12a, 0, an empty
    // string and a number too large for int are not. Collect relies on levels being above zero.
    if (error != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

std::string ConditionOf(std::string_view text)
{
    // The leading line break makes the label match only at the start of a line. The message runs
    // from there to the stack trace line, or to the end of the text when there is none, so it may
    // span several lines.
    constexpr std::string_view kLabel = "\nErrorCondition:";
    const std::size_t start = text.find(kLabel);
    if (start == std::string_view::npos)
        return "(no message)";
    const std::size_t from = start + kLabel.size();
    const std::size_t end = text.find("\nErrorStackTrace", from);
    return std::string(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

/// A horizontal bar chart: one row per entry with its label and its number.
std::string BarChart(std::string_view id, std::string_view title, const std::vector<std::pair<std::string, int>>& rows)
{
    constexpr int kRowHeight = 26;
    constexpr int kLabelWidth = 260;
    constexpr int kBarWidth = 420;
    // At least 1, so the width division below holds when every count is zero.
    const int most
        = std::max(1, rows.empty() ? 1 : std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
              return a.second < b.second;
          })->second);
    // An empty chart keeps the height of one row for its placeholder text: 36 pixels, against 88
    // for three rows.
    const int height = std::max(1, static_cast<int>(rows.size())) * kRowHeight + 10;
    std::string svg = fmt::format(
        "<figure><figcaption>{}</figcaption>\n<svg id=\"{}\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" "
        "height=\"{}\" role=\"img\" aria-label=\"{}\">\n",
        Escape(title), id, kLabelWidth + kBarWidth + 80, height, Escape(title));
    if (rows.empty())
        svg += fmt::format("<text x=\"4\" y=\"18\" class=\"none\">无数据</text>\n");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int y = static_cast<int>(i) * kRowHeight + 4;
        // Multiplying first keeps the proportion in integer arithmetic: 3 out of a maximum of 8
        // gives 3 * 420 / 8 = 157 pixels. Dividing first would give zero for every row below the
        // maximum.
        const int width = rows[i].second * kBarWidth / most;
        // A bar is at least one pixel wide, so a zero count still shows, and its number stands 6
        // pixels after the bar's end. The id goes in unescaped, so callers must pass plain
        // literals.
        svg += fmt::format("<g class=\"row\" data-label=\"{0}\" data-value=\"{1}\"><text x=\"4\" y=\"{2}\">{0}</text>"
                           "<rect x=\"{3}\" y=\"{4}\" width=\"{5}\" height=\"18\" rx=\"3\"/>"
                           "<text x=\"{6}\" y=\"{2}\" class=\"value\">{1}</text></g>\n",
            Escape(rows[i].first), rows[i].second, y + 14, kLabelWidth, y, std::max(width, 1),
            kLabelWidth + std::max(width, 1) + 6);
    }
    return svg + "</svg></figure>\n";
}

} // namespace

Result<DashboardRoutes::Figures> DashboardRoutes::Collect(ServerDatabase& database)
{
    // The queries below need the reports table, so the schema step comes first on every call.
    if (Result<void> schema = ReportRoutes::CreateSchema(database); !schema)
        return schema.GetError();
    Figures figures;
    // Integer division groups the timestamps by hour: 7,300,000 ms falls in hour 2. An hour
    // without events yields no row, so the chart skips it instead of showing zero.
    Result<std::vector<ServerDatabase::Row>> hours = database.Query(
        "SELECT received_ms / ?1, COUNT(*) FROM reports WHERE path = ?2 AND framing != 'bad' GROUP BY 1 ORDER BY 1",
        {kHourMs, std::string(ReportRoutes::kEventPath)});
    if (!hours)
        return hours.GetError();
    for (const auto& row : *hours)
        figures.eventsPerHour.emplace_back(
            HourLabel(std::get<std::int64_t>(row[0])), static_cast<int>(std::get<std::int64_t>(row[1])));

    // No path filter here: badly framed reports count whatever path they came to, and the other
    // queries leave them out.
    Result<std::vector<ServerDatabase::Row>> bad = database.Query("SELECT COUNT(*) FROM reports WHERE framing = 'bad'");
    if (!bad)
        return bad.GetError();
    figures.badReports = static_cast<int>(ServerDatabase::FirstInteger(*bad).value_or(0));

    // LIKE only narrows the rows, since the names could occur anywhere in the text and an
    // underscore matches any character. The exact check on eventName follows after parsing.
    Result<std::vector<ServerDatabase::Row>> levelEvents = database.Query(
        "SELECT text FROM reports WHERE path = ?1 AND framing != 'bad' AND (text LIKE '%SongLevel_Win%' OR text LIKE "
        "'%SongLevel_Fail%') ORDER BY id",
        {std::string(ReportRoutes::kEventPath)});
    if (!levelEvents)
        return levelEvents.GetError();
    std::map<int, std::set<std::string>> players;
    std::map<std::string, int> furthest;
    for (const auto& row : *levelEvents) {
        // With exceptions off, malformed JSON gives a discarded value, which is not an object and
        // is skipped below.
        const nlohmann::json event = nlohmann::json::parse(std::get<std::string>(row[0]), nullptr, false);
        if (!event.is_object() || !event.contains("eventName") || !event["eventName"].is_string())
            continue;
        const std::string name = event["eventName"].get<std::string>();
        const std::optional<int> level = LevelOf(event);
        if (!level || (name != "SongLevel_Win" && name != "SongLevel_Fail"))
            continue;
        // Passes and failures count events, while the set below counts each player once per level:
        // two failures and then a win on level 3 give failed 2, passed 1, reached 1.
        LevelRow& figuresRow = figures.levels[*level];
        (name == "SongLevel_Win" ? figuresRow.passed : figuresRow.failed) += 1;
        const std::string player = PlayerOf(event);
        players[*level].insert(player);
        // A new player starts at 0, below any valid level, so the first event always sets the
        // value.
        furthest[player] = std::max(furthest[player], *level);
    }
    for (const auto& [level, who] : players)
        figures.levels[level].reached = static_cast<int>(who.size());
    // Each player adds one to a single level, the highest with a win or a failure, so the stopped
    // counts add up to the number of distinct player keys.
    for (const auto& [player, level] : furthest)
        figures.levels[level].stopped += 1;

    Result<std::vector<ServerDatabase::Row>> errors = database.Query(
        "SELECT text FROM reports WHERE path = ?1 AND framing != 'bad'", {std::string(ReportRoutes::kErrorPath)});
    if (!errors)
        return errors.GetError();
    std::map<std::string, int> byMessage;
    for (const auto& row : *errors)
        byMessage[ConditionOf(std::get<std::string>(row[0]))] += 1;
    figures.errors.assign(byMessage.begin(), byMessage.end());
    // The map delivers messages in alphabetical order, and the stable sort keeps that order among
    // equal counts, so the chart does not shuffle between requests.
    std::stable_sort(
        figures.errors.begin(), figures.errors.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return figures;
}

std::string DashboardRoutes::Page(const Figures& figures)
{
    std::vector<std::pair<std::string, int>> reached;
    std::vector<std::pair<std::string, int>> passed;
    std::vector<std::pair<std::string, int>> failed;
    std::vector<std::pair<std::string, int>> stopped;
    for (const auto& [level, row] : figures.levels) {
        const std::string label = fmt::format("第{}关", level);
        reached.emplace_back(label, row.reached);
        passed.emplace_back(label, row.passed);
        failed.emplace_back(label, row.failed);
        stopped.emplace_back(label, row.stopped);
    }
    std::vector<std::pair<std::string, int>> errors;
    // Drops the quotes that Clean leaves around the text. Cleaning comes before BarChart escapes
    // the label for HTML.
    for (const auto& [message, count] : figures.errors)
        errors.emplace_back(Clean(message).substr(1, Clean(message).size() - 2), count);
    // The colour rules select charts by the ids passed to BarChart below, so the two must change
    // together; hours and reach take the default svg rect colour.
    std::string page = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>运营数据</title>
<style>
body { font-family: sans-serif; margin: 0 auto; max-width: 64em; padding: 1em 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.15em; margin-top: 1.8em; border-bottom: 1px solid #ddd; padding-bottom: .2em; }
figure { margin: 1em 0; }
figcaption { font-weight: bold; margin-bottom: .4em; }
svg text { font-size: 13px; fill: #333; }
svg text.value { fill: #555; }
svg rect { fill: #4a7fd6; }
#pass rect { fill: #3aa55d; }
#fail rect { fill: #d6564a; }
#stop rect { fill: #d69a3a; }
#errors rect { fill: #a04ad6; }
p.note { color: #666; }
</style>
</head>
<body>
<h1>运营数据</h1>
)";
    page += fmt::format("<p class=\"note\">共 {} 条格式不对的上报已保存并标出。</p>\n", figures.badReports);
    page += "<h2>每小时事件数</h2>\n" + BarChart("hours", "每小时收到的事件（UTC）", figures.eventsPerHour);
    page += "<h2>关卡漏斗</h2>\n" + BarChart("reach", "玩到各关的玩家数", reached);
    page += BarChart("pass", "各关通过次数", passed);
    page += BarChart("fail", "各关失败次数", failed);
    page += BarChart("stop", "玩家停在哪一关（最远到达的关卡）", stopped);
    page += "<h2>错误报告</h2>\n" + BarChart("errors", "按错误信息分组的报告数", errors);
    return page + "</body>\n</html>\n";
}

Result<void> DashboardRoutes::Register(httplib::Server& server, ServerContext& context)
{
    ServerDatabase& database = context.database;
    // The handler keeps a reference to the database, which must therefore outlive the server's use
    // of this route.
    server.Get(std::string(kPath), [&database](const httplib::Request&, httplib::Response& response) {
        Result<Figures> figures = Collect(database);
        // The client gets a fixed message; the error's own detail is not passed on.
        if (!figures) {
            response.status = 500;
            response.set_content("the figures could not be read", "text/plain; charset=utf-8");
            return;
        }
        response.set_content(Page(*figures), "text/html; charset=utf-8");
    });
    return {};
}
