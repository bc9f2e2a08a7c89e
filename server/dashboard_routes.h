#pragma once

#include "server/route_module.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The operator's page at "/dashboard": plain HTML with charts drawn on the server as SVG (no
/// script), each chart over a table that pages and downloads as CSV at "/dashboard/ID.csv".
/// Every figure is an SQL aggregate over the indexed rows the report module keeps, within a
/// range of days (?from=YYYY-MM-DD&to=YYYY-MM-DD, UTC; the last 30 days by default), so the
/// page stays small and quick however much is stored: installations, visits and retention,
/// the level funnel, ads, cash and the wheel, the A/B buckets side by side, and error groups.
/// It answers the operator only (ServerContext::isOperator); anyone else gets 401.
class DashboardRoutes final : public RouteModule {
public:
    static constexpr std::string_view kPath = "/dashboard";
    /// Rows of a table on one page; the error groups show this many of the most frequent.
    static constexpr int kPageRows = 50;
    /// Rows of a table in its CSV at most.
    static constexpr int kCsvRows = 100'000;
    /// The widest range of days one page covers.
    static constexpr std::int64_t kMaxRangeDays = 366;

    /// What the page is asked for: days since 1970 (UTC) from and to (both included), and the
    /// page of each table (1 unless asked).
    struct Query {
        std::int64_t fromDay = 0;
        std::int64_t toDay = 0;
        std::int64_t today = 0;
        std::map<std::string, std::int64_t, std::less<>> pages;
        bool whole = false; // every row (CSV), not one page
    };
    struct Table {
        std::string id;
        std::string title;
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows; // the cells as shown
        int chartColumn = 1; // the column the chart draws (its cells are numbers or "—")
        int labelColumns = 1; // the leading columns that together label a bar
        std::int64_t totalRows = 0; // on every page
        std::int64_t page = 1;
        std::string note;
    };
    struct Figures {
        Query query;
        std::vector<Table> tables;
        std::int64_t badReports = 0; // stored with a framing the game does not use
    };

    /// The query of a request's parameters on the day `today`; an Error for a bad one.
    static Result<Query> ReadQuery(const std::multimap<std::string, std::string>& parameters, std::int64_t today);
    /// The figures; only the table `only` when one is named.
    static Result<Figures> Collect(ServerDatabase& database, const Query& query, std::string_view only = {});
    /// The page for the figures (UTF-8 HTML).
    [[nodiscard]] static std::string Page(const Figures& figures);
    /// A table as CSV (RFC 4180; a text cell that a spreadsheet would run as a formula is
    /// quoted with a leading apostrophe).
    [[nodiscard]] static std::string Csv(const Table& table);
    /// "2026-12-24" for a day since 1970; the day of such a text.
    [[nodiscard]] static std::string DayLabel(std::int64_t day);
    [[nodiscard]] static std::optional<std::int64_t> DayOf(std::string_view label);

    [[nodiscard]] std::string_view Name() const override { return "dashboard"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;
};
