#pragma once

#include "server/route_module.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

/// The maker's report endpoints: analytics events at "/event" and error reports at
/// "/MusicError". Every request is stored whole (path, headers, raw bytes) with the framing
/// found in its body and the text it carries; a body that is not framed as the game frames it
/// is stored too, flagged "bad", and answered 400.
class ReportRoutes final : public RouteModule {
public:
    static constexpr std::string_view kEventPath = "/event";
    static constexpr std::string_view kErrorPath = "/MusicError";

    enum class Framing { Short, Long, Bad };
    struct Unframed {
        Framing framing = Framing::Bad;
        std::string text; // the payload; empty for a bad body
    };
    /// The payload of a framed body: the text and four zero bytes below 32764 payload bytes;
    /// from there 00 00, the whole length as a big-endian 32-bit number, the text, 00 00.
    [[nodiscard]] static Unframed Unframe(std::string_view body);
    [[nodiscard]] static std::string_view FramingName(Framing framing);

    /// The table's schema (made when missing).
    static Result<void> CreateSchema(ServerDatabase& database);
    /// Every stored report as one JSON object a line, oldest first.
    static Result<void> DumpEvents(ServerDatabase& database, std::ostream& out);

    [[nodiscard]] std::string_view Name() const override { return "reports"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;
};
