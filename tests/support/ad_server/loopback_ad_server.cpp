/*
 * Runs a ReferenceServer with the AdRoutes module inside the test process and gives tests its URL
 * and its counts per placement. A start that fails is recorded as a test failure and leaves server
 * null, which the accessors answer with empty values.
 */
#include "tests/support/ad_server/loopback_ad_server.h"

#include "server/reference_server.h"

#include <gtest/gtest.h>

namespace {

// Gives each placement a single network with the same rate and price; a name listed twice just
// overwrites its entry.
AdRoutes::Options Filling(const std::vector<std::string>& placements, double fillRate, double ecpm)
{
    AdRoutes::Options options;
    for (const std::string& placement : placements)
        options.placements[placement]
            = AdRoutes::Placement {"RewardedVideo", {{LoopbackAdServer::kFirmId, fillRate, ecpm}}};
    return options;
}

} // namespace

LoopbackAdServer::LoopbackAdServer(const std::vector<std::string>& placements, double fillRate, double ecpm)
    : LoopbackAdServer(Filling(placements, fillRate, ecpm))
{
}

LoopbackAdServer::LoopbackAdServer(AdRoutes::Options options)
{
    ServerOptions serverOptions;
    serverOptions.port = 0;
    Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(serverOptions);
    if (!made) {
        ADD_FAILURE() << "the ad server cannot be made: " << made.GetError().message;
        return;
    }
    (*made)->AddModule(std::make_unique<AdRoutes>(std::move(options)));
    if (Result<void> started = (*made)->Start(); !started) {
        ADD_FAILURE() << "the ad server cannot start: " << started.GetError().message;
        return;
    }
    // Kept only once started, so a non-null server is one that Start accepted.
    server = std::move(made.Value());
}

// Defined here because the header only forward-declares ReferenceServer, and unique_ptr needs the
// complete type to delete it.
LoopbackAdServer::~LoopbackAdServer() = default;

std::string LoopbackAdServer::Url() const
{
    return server ? server->Origin() + "/ads" : std::string();
}

AdRoutes::Counts LoopbackAdServer::CountsOf(std::string_view placement) const
{
    return server ? AdRoutes::CountsOf(server->Database(), placement) : AdRoutes::Counts {};
}
