#pragma once

#include "server/route_module.h"

#include <string>
#include <string_view>

/// The pages a person opens in a browser from the game: the privacy policy at
/// "/privacy.html", in Chinese, saying what the game keeps and sends, and what each server
/// keeps and for how long.
class PageRoutes final : public RouteModule {
public:
    static constexpr std::string_view kPrivacyPath = "/privacy.html";

    [[nodiscard]] std::string_view Name() const override { return "pages"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;

    /// The privacy page as it is served (UTF-8 HTML) by a server that keeps reports this many days.
    [[nodiscard]] static std::string PrivacyPage(int reportRetentionDays);
};
