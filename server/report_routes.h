#pragma once

#include "server/route_module.h"
#include "server/server_database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

/// The maker's report endpoints: analytics events at "/event" and error reports at
/// "/MusicError". Every request is stored whole (path, headers, raw bytes) with the framing
/// found in its body; a body that is not framed as the game frames it is stored too, flagged
/// "bad", and answered 400. On arrival each event is also kept as one parsed row (its name, the
/// installation, bucket, level and ad fields) and each error as its grouped message, so the
/// operator's figures are aggregates over indexed rows. Reports older than the retention are
/// purged once a day on a thread of the module's own.
class ReportRoutes final : public RouteModule {
public:
    static constexpr std::string_view kEventPath = "/event";
    static constexpr std::string_view kErrorPath = "/MusicError";
    /// An error message is grouped whole but kept only this far (characters).
    static constexpr std::size_t kErrorExcerpt = 300;

    enum class Framing { Short, Long, Bad };
    struct Unframed {
        Framing framing = Framing::Bad;
        std::string text; // the payload; empty for a bad body
    };
    /// The payload of a framed body: the text and four zero bytes below 32764 payload bytes;
    /// from there 00 00, the whole length as a big-endian 32-bit number, the text, 00 00.
    [[nodiscard]] static Unframed Unframe(std::string_view body);
    [[nodiscard]] static std::string_view FramingName(Framing framing);

    /// The schema (made when missing, brought up to date when older; rows stored before the
    /// parsed tables existed are parsed into them once).
    static Result<void> CreateSchema(ServerDatabase& database);
    /// Every stored report as one JSON object a line, oldest first. Only reads: the database
    /// may be one opened read-only, of any schema version.
    static Result<void> DumpEvents(ServerDatabase& database, std::ostream& out);
    /// The parsed row of a stored report: an event's or an error's (of a good framing, its
    /// text unframed); nothing for anything else. Keyed by the report's id, so a second call
    /// for the same report writes nothing.
    static Result<void> StoreParsed(ServerDatabase::Transaction& transaction, std::int64_t report,
        std::int64_t receivedMs, std::string_view path, std::string_view text);
    /// Removes every report received before the time; how many went.
    static Result<std::int64_t> PurgeBefore(ServerDatabase& database, std::int64_t receivedBeforeMs);

    ~ReportRoutes() override;

    [[nodiscard]] std::string_view Name() const override { return "reports"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;

private:
    void PurgeDaily(ServerDatabase& database, int retentionDays);

    std::thread purger;
    std::mutex purgeMutex;
    std::condition_variable purgeWake;
    bool stopping = false; // under purgeMutex
    std::atomic<std::int64_t> lastPurgeMs {0}; // 0: not run yet
    std::atomic<std::int64_t> lastPurgeRemoved {0};
};
