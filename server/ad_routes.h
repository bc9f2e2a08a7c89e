#pragma once

#include "engine/core/random.h"
#include "server/route_module.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

/// The simulated ad network's own server under "/ads/": for each placement a waterfall of
/// networks, each with the share of requests it fills and the eCPM it pays, read from the
/// "adServer" section of the config document. An ad request walks the waterfall, drawing each
/// network's fill in turn from a seeded generator of the placement's own (so what one placement
/// gives does not depend on how its requests interleave with another's); the first that fills serves one of the
/// network's creatives (a JSON description and a generated picture), and a request none fills
/// gets the no-fill error. Every request and its outcome is stored, so what the network was
/// asked and what it gave can be counted.
class AdRoutes final : public RouteModule {
public:
    static constexpr std::string_view kConfigSection = "adServer";
    // Error codes of the network's replies, as its SDK reports them to the app.
    static constexpr int kNoFillCode = 3001;
    static constexpr int kUnknownPlacementCode = 3003;

    /// One network of a placement's waterfall.
    struct Offer {
        int firmId = 0;
        double fillRate = 0; // 0..1
        double ecpm = 0; // yuan per thousand impressions
    };
    struct Placement {
        std::string format; // "RewardedVideo", "Interstitial", "Banner", "Native" or "Splash"
        std::vector<Offer> waterfall;
    };
    struct Options {
        std::uint64_t seed = 1;
        std::map<std::string, Placement, std::less<>> placements;
    };
    /// What one placement was asked and gave.
    struct Counts {
        std::int64_t asked = 0;
        std::int64_t filled = 0;
        double revenue = 0; // yuan: the sum of the filled ads' eCPM / 1000
    };

    /// The section of the document; a document without one gives a network with no
    /// placements (every request is refused as unknown).
    static Result<Options> ReadConfig(const nlohmann::ordered_json& document);

    explicit AdRoutes(Options options);

    [[nodiscard]] std::string_view Name() const override { return "ads"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;

    [[nodiscard]] static Counts CountsOf(ServerDatabase& database, std::string_view placement);
    /// A creative's picture as a PNG file (also what "/ads/creatives/<n>.png" serves).
    [[nodiscard]] static std::string CreativePng(int creative);

private:
    /// The reply to an ad request: the served ad, or the no-fill error.
    [[nodiscard]] nlohmann::ordered_json Serve(
        std::string_view placementId, const Placement& placement, std::string_view requestId, ServerDatabase& database);

    Options options;
    std::mutex randomMutex; // handlers draw from worker threads
    std::map<std::string, Random, std::less<>> streams; // by placement
};
