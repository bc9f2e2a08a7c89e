#pragma once

#include "server/personal_data_cipher.h"
#include "server/route_module.h"
#include "server/server_database.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}

/// The cash server under "/cash": a player per installation ("deviceudid" header), made on
/// demand by any request; red packets offered at most once per interval and a number of times
/// a day, each with an amount drawn from the seed when it is offered; opening credits the
/// pending red packet to the player's account in the cash ledger, and an open with none
/// pending credits nothing; withdrawals take the threshold's amount from the account, once
/// for each request id (a text of at most 128 characters; any other id is a 400). Every
/// request is one immediate transaction, so a credit and its reply's balance agree, and two
/// opens at once cannot both credit.
class CashServerRoutes final : public RouteModule {
public:
    static constexpr std::string_view kBasePath = "/cash";
    /// The config document's section of the cash server's own settings (not served).
    static constexpr std::string_view kConfigSection = "cashServer";
    /// Player ids start above this, inside the range the game server hands out too.
    static constexpr std::int64_t kPlayerIdBase = 10'000;

    struct Options {
        /// Least time between two offers to one player.
        std::chrono::seconds offerInterval {20};
        /// Offers to one player per day (UTC).
        int offersPerDay = 30;
        /// The balance in yuan from which a withdrawal is taken.
        int cashLimit = 30;
        /// Now; empty: the system clock.
        std::function<std::chrono::system_clock::time_point()> now = {};
        /// The seed of the amounts; empty: a random one.
        std::optional<std::uint64_t> seed = {};
        /// The key payees' personal data is sealed with; empty: the server's key file (see
        /// ServerOptions::cashKeyFile).
        std::optional<PersonalDataCipher::Key> personalDataKey = {};
        /// Told of each credit once it is committed and before its reply goes out (on the
        /// request's thread, which waits for it): the installation, the amount and the new
        /// balance in fen. A test holds the reply back here to end the game in between.
        std::function<void(const std::string& udid, std::int64_t creditedFen, std::int64_t balanceFen)> afterCredit = {};
        /// Lucky-wheel spins the installation has left, for the login reply, read in the
        /// login's transaction; empty: none.
        std::function<int(ServerDatabase::Transaction& transaction, const std::string& udid)> wheelSpinsLeft = {};
    };

    CashServerRoutes();
    explicit CashServerRoutes(Options options);

    /// Takes the settings of a config document's section into the options:
    /// "redPacketInterval" (whole seconds, the least time between two offers to a player) and
    /// "redPacketsPerDay". A document without the section, or a section without a key, keeps
    /// the option as it is; a value of another kind or below 0 is an Error naming it.
    static Result<void> ReadConfig(const nlohmann::ordered_json& document, Options& options);

    [[nodiscard]] std::string_view Name() const override { return "cash server"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;

    /// The amount of a player's offer number `offer` (from 1) in fen, for a player holding
    /// balanceFen: a larger first red packet while the balance is under half a yuan.
    [[nodiscard]] static std::int64_t OfferAmount(std::uint64_t seed, std::int64_t account, std::int64_t offer,
        std::int64_t balanceFen);

private:
    struct Exchange;
    using Handler = Result<void> (CashServerRoutes::*)(Exchange& exchange);

    void Serve(const httplib::Request& request, httplib::Response& response, Handler handler);
    Result<void> Login(Exchange& exchange);
    Result<void> LookAd(Exchange& exchange);
    Result<void> Open(Exchange& exchange);
    Result<void> Withdraw(Exchange& exchange);
    Result<void> Record(Exchange& exchange);
    [[nodiscard]] std::chrono::system_clock::time_point Now() const;

    [[nodiscard]] Result<PersonalDataCipher> MakeCipher() const;

    Options options;
    std::uint64_t seed;
    std::optional<PersonalDataCipher> cipher;
    ServerContext* context = nullptr;
};
