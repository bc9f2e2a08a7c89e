#pragma once

#include "engine/core/listener_list.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

/// A request record to the game server. Its type name ("CGData_Song_Get_User") names the
/// path it goes to and the reply type ("GCData_Song_Get_User") its handlers listen for.
struct CGData {
    virtual ~CGData() = default;
    [[nodiscard]] virtual std::string TypeName() const = 0;
    /// The record's fields in their wire order.
    [[nodiscard]] virtual nlohmann::ordered_json ToJson() const = 0;
};

/// The game server as the game's components use it: fire-and-forget requests, replies handed
/// to the handlers registered for their type name on the main thread, one reply a frame.
/// Transport failures never reach the reply handlers; callers resend on their own schedule.
class GameServerClient {
public:
    using Handler = std::function<void(const nlohmann::json& reply)>;

    virtual ~GameServerClient() = default;
    virtual void SendMessage(std::unique_ptr<CGData> request) = 0;
    virtual void SetUrl(std::string_view baseUrl) = 0;
    [[nodiscard]] virtual Subscription AddHandler(std::string_view replyTypeName, Handler handler) = 0;
    /// Requests that failed on the way (no connection, time-out, error status) since the last
    /// reply came; a client that does not count them says 0.
    [[nodiscard]] virtual int ConsecutiveFailures() const { return 0; }
    /// Told when the server answers a request awaiting this reply type with "not found": what
    /// the request asked for does not exist there, and asking again changes nothing. The
    /// handler gets the request. Besides this, a not-found is a failure like any other. A
    /// client that cannot tell not-found apart never calls it.
    [[nodiscard]] virtual Subscription AddNotFoundHandler(std::string_view replyTypeName, Handler handler)
    {
        (void)replyTypeName;
        (void)handler;
        return {};
    }
};
