#pragma once

#include "server/route_module.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The operator's page at "/dashboard": plain HTML with charts drawn on the server as SVG (no
/// script), from the stored reports: events per hour, the level funnel (players reaching each
/// level, passes and fails per level, the level each player got to last) and the error reports
/// grouped by message.
class DashboardRoutes final : public RouteModule {
public:
    static constexpr std::string_view kPath = "/dashboard";

    struct LevelRow {
        int reached = 0; // players who played the level
        int passed = 0;
        int failed = 0;
        int stopped = 0; // players whose furthest level it is
    };
    struct Figures {
        std::vector<std::pair<std::string, int>> eventsPerHour; // "2026-12-24 23:00" UTC, oldest first
        std::map<int, LevelRow> levels;
        std::vector<std::pair<std::string, int>> errors; // message, count; most frequent first
        int badReports = 0; // stored with a framing the game does not use
    };

    /// The figures from the stored reports.
    static Result<Figures> Collect(ServerDatabase& database);
    /// The page for the figures (UTF-8 HTML).
    [[nodiscard]] static std::string Page(const Figures& figures);

    [[nodiscard]] std::string_view Name() const override { return "dashboard"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;
};
