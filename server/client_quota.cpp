/*
 * Limits writes with token buckets, one per address and kind. Take finds the bucket, refills it
 * for the time passed, then either charges the cost or returns the wait, which RefuseOverQuota
 * turns into a 429 reply. No timer runs: refilling and sweeping both happen inside Take, under the
 * mutex.
 */
#include "server/client_quota.h"

#include "engine/core/log.h"
#include "server/route_module.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>

namespace {

// Buckets are swept for full ones whenever their number has doubled since the last sweep, and
// from this many on.
constexpr std::size_t kFirstSweep = 1024;
// Past this many addresses still drawing on a quota even after a sweep (a flood from a whole
// network), every bucket of the kind is dropped rather than memory given to each.
constexpr std::size_t kMostTracked = 200'000;

std::string_view KindName(ClientQuota::Kind kind)
{
    switch (kind) {
    case ClientQuota::Kind::Report:
        return "reports";
    case ClientQuota::Kind::ErrorReport:
        return "error reports";
    case ClientQuota::Kind::NewPlayer:
        return "new players";
    case ClientQuota::Kind::NewAccount:
        return "new cash accounts";
    }
    return "writes";
}

// 1200 per 3600 s gives a third of a token per second; a period of 0 counts as 1 s, which avoids a
// division by zero.
double PerSecond(const QuotaRate& rate) { return static_cast<double>(rate.count) / static_cast<double>(std::max<long long>(1, rate.period.count())); }

} // namespace

const QuotaRate& ClientQuota::Settings::Of(Kind kind) const
{
    switch (kind) {
    case Kind::Report:
        return reports;
    case Kind::ErrorReport:
        return errorReports;
    case Kind::NewPlayer:
        return newPlayers;
    case Kind::NewAccount:
        break;
    }
    return newAccounts;
}

ClientQuota::ClientQuota(Settings settings, Now now)
    : settings(settings)
    , now(now ? std::move(now) : Now([] { return Clock::now(); }))
{
}

double ClientQuota::ReportCost(std::size_t bodyBytes)
{
    // Rounds up to whole units of 16384 bytes: 16384 bytes cost 1, 16385 cost 2, and an empty body
    // still costs 1.
    return static_cast<double>(std::max<std::size_t>(1, (bodyBytes + kReportUnitBytes - 1) / kReportUnitBytes));
}

std::optional<std::chrono::seconds> ClientQuota::Take(Kind kind, std::string_view client, double cost)
{
    const QuotaRate& rate = settings.Of(kind);
    if (!rate.Limited())
        return std::nullopt;
    // A bucket holds at most the full count, so a larger cost could never be met; clamped, it
    // needs a full bucket.
    cost = std::clamp(cost, 0.0, static_cast<double>(rate.count));
    const Clock::time_point at = now();
    std::lock_guard lock(mutex);
    const auto index = static_cast<std::size_t>(kind);
    Buckets& kindBuckets = buckets[index];
    // If 700 buckets survive a sweep, the next comes at 1400; if 300 do, at 1024 again.
    if (kindBuckets.size() >= std::max(kFirstSweep, sweepAt[index])) {
        ForgetFull(kindBuckets, rate, at);
        if (kindBuckets.size() >= kMostTracked) {
            Log::Warning("server: {} addresses draw on the quota of {}; forgetting them all", kindBuckets.size(), KindName(kind));
            kindBuckets.clear();
        }
        sweepAt[index] = 2 * kindBuckets.size();
    }
    const double capacity = rate.count;
    auto [found, fresh] = kindBuckets.try_emplace(std::string(client), Bucket {capacity, at});
    Bucket& bucket = found->second;
    if (!fresh) {
        // The clock is read before the lock, so a thread may arrive with an older time than the
        // bucket's; that counts as no time passed.
        const double elapsed = std::chrono::duration<double>(at - bucket.at).count();
        bucket.tokens = std::min(capacity, bucket.tokens + std::max(0.0, elapsed) * PerSecond(rate));
        bucket.at = std::max(bucket.at, at);
    }
    // The small margin absorbs rounding errors from fractional refills.
    if (bucket.tokens + 1e-9 >= cost) {
        bucket.tokens = std::max(0.0, bucket.tokens - cost);
        return std::nullopt;
    }
    // At 60 per hour, 0.25 tokens against a cost of 1 lack 0.75, which takes 45 s.
    const double wait = (cost - bucket.tokens) / PerSecond(rate);
    return std::chrono::seconds(std::max<long long>(1, static_cast<long long>(std::ceil(wait))));
}

std::size_t ClientQuota::Tracked(Kind kind) const
{
    std::lock_guard lock(mutex);
    return buckets[static_cast<std::size_t>(kind)].size();
}

void ClientQuota::ForgetFull(Buckets& kindBuckets, const QuotaRate& rate, Clock::time_point at)
{
    const double capacity = rate.count;
    // Dropping a full bucket loses nothing, because Take starts an unknown address with a full
    // one.
    std::erase_if(kindBuckets, [&](const auto& entry) {
        const double elapsed = std::chrono::duration<double>(at - entry.second.at).count();
        return entry.second.tokens + std::max(0.0, elapsed) * PerSecond(rate) >= capacity;
    });
}

bool RefuseOverQuota(ServerContext& context, ClientQuota::Kind kind, const httplib::Request& request, httplib::Response& response,
    double cost)
{
    if (!context.quota)
        return false;
    const std::optional<std::chrono::seconds> wait = context.quota->Take(kind, request.remote_addr, cost);
    if (!wait)
        return false;
    response.status = 429;
    response.set_header("Retry-After", std::to_string(wait->count()));
    response.set_content(fmt::format("{{\"error\":\"too many {}; try again in {} s\"}}", KindName(kind), wait->count()), "application/json");
    return true;
}
