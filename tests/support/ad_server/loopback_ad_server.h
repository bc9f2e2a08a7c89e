#pragma once

#include "server/ad_routes.h"

#include <memory>
#include <string>
#include <vector>

class ReferenceServer;

/// The ad network's server on its own, on a free loopback port, for tests of the SDK and the
/// game's ads: what it fills is what a test asks for, drawn as the real routes draw it.
class LoopbackAdServer {
public:
    static constexpr int kFirmId = 8; // a network that rewards only videos watched to the end

    /// Each placement served by one network at the fill rate and eCPM given.
    explicit LoopbackAdServer(const std::vector<std::string>& placements, double fillRate = 1, double ecpm = 20);
    explicit LoopbackAdServer(AdRoutes::Options options);
    ~LoopbackAdServer();
    LoopbackAdServer(const LoopbackAdServer&) = delete;
    LoopbackAdServer& operator=(const LoopbackAdServer&) = delete;

    /// The "/ads" root the SDK is given (empty, with the test failed, when it could not start).
    [[nodiscard]] std::string Url() const;
    [[nodiscard]] AdRoutes::Counts CountsOf(std::string_view placement) const;

private:
    std::unique_ptr<ReferenceServer> server;
};
