#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace httplib {
struct Request;
struct Response;
}
struct ServerContext;

/// How much of one thing a client may do: `count` at once, and `count` more over each
/// `period`, refilled evenly. A count of 0 sets no limit.
struct QuotaRate {
    int count = 0;
    std::chrono::seconds period {3600};
    [[nodiscard]] bool Limited() const { return count > 0; }
};

/// What each client address may write to the server: a token bucket per address for each kind
/// of write, kept in memory (each server counts on its own). A bucket that has filled up again
/// is forgotten, so only the addresses that wrote lately take room.
class ClientQuota {
public:
    enum class Kind { Report, ErrorReport, NewPlayer, NewAccount };
    static constexpr int kKinds = 4;
    /// A report counts once per this many bytes of its body begun, so a quota of reports also
    /// bounds what they take in the database.
    static constexpr std::size_t kReportUnitBytes = std::size_t {16} << 10;

    struct Settings {
        QuotaRate reports {1200, std::chrono::hours(1)};
        QuotaRate errorReports {120, std::chrono::hours(1)};
        QuotaRate newPlayers {60, std::chrono::hours(1)};
        QuotaRate newAccounts {60, std::chrono::hours(1)};
        [[nodiscard]] const QuotaRate& Of(Kind kind) const;
    };
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    /// `now` empty: the steady clock.
    explicit ClientQuota(Settings settings, Now now = {});

    /// Takes `cost` (at most the whole quota) from the client's bucket of `kind`: nullopt when
    /// it was there, else nothing is taken and the wait until it would be, in whole seconds.
    [[nodiscard]] std::optional<std::chrono::seconds> Take(Kind kind, std::string_view client, double cost = 1);
    /// Addresses with a bucket of `kind` not full now.
    [[nodiscard]] std::size_t Tracked(Kind kind) const;

    /// The cost of a report of `bodyBytes`.
    [[nodiscard]] static double ReportCost(std::size_t bodyBytes);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point at;
    };
    using Buckets = std::unordered_map<std::string, Bucket>;
    /// Drops the buckets that have filled up again since their last take.
    void ForgetFull(Buckets& buckets, const QuotaRate& rate, Clock::time_point now);

    Settings settings;
    Now now;
    mutable std::mutex mutex; // guards the buckets
    Buckets buckets[kKinds];
    std::size_t sweepAt[kKinds] = {};
};

/// For a route's handler: when the request's client has used up its quota of `kind`, answers
/// 429 with Retry-After and returns true; the server's context may hold no quota (none is
/// kept then).
bool RefuseOverQuota(ServerContext& context, ClientQuota::Kind kind, const httplib::Request& request, httplib::Response& response,
    double cost = 1);
