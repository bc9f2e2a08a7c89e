#pragma once

#include "engine/core/frame_loop.h"
#include "engine/core/listener_list.h"
#include "game/net/game_server_client.h"
#include "game/net/message_transport.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class HttpClient;
class Random;

/// The game's client of its game server: turns a request record into a POST to the path its
/// type name gives, and hands each reply, once a frame, to the handlers registered for the
/// reply's type name after checking it against its record. Transport failures only empty the
/// list of awaited replies; callers resend on their own schedule.
class GameNetWorkManager final : public GameServerClient {
public:
    /// A reply that holds this anywhere is the server's way of saying "nothing for you".
    static constexpr std::string_view RESPONSE_TIP = "TIP:";
    static constexpr int kTimeoutMilliseconds = 5000;

    struct Services {
        HttpClient& http;
        FrameLoop& loop;
        Random& random;
    };
    /// The transport's identifying headers: the app identifier and the installation id.
    struct Identity {
        std::function<std::string()> gamePackage;
        std::function<std::string()> deviceUdid;
    };

    GameNetWorkManager(Services services, Identity identity);
    ~GameNetWorkManager() override;
    GameNetWorkManager(const GameNetWorkManager&) = delete;
    GameNetWorkManager& operator=(const GameNetWorkManager&) = delete;

    void SendMessage(std::unique_ptr<CGData> request) override;
    void SetUrl(std::string_view baseUrl) override;
    /// One of the URLs, chosen uniformly at random; an empty list changes nothing.
    void SetUrl(const std::vector<std::string>& urls);
    [[nodiscard]] Subscription AddHandler(std::string_view replyTypeName, Handler handler) override;
    [[nodiscard]] Subscription AddNotFoundHandler(std::string_view replyTypeName, Handler handler) override;
    /// Drops every handler of the type.
    void RemoveHandler(std::string_view replyTypeName);
    /// The transport's error hook.
    void ErrorCallBack();
    [[nodiscard]] int ConsecutiveFailures() const override { return failures; }
    /// The HTTP status the server answered the last failed request with; 0 when it gave no
    /// answer (no connection, a time-out, a broken reply).
    [[nodiscard]] int LastFailureStatus() const { return lastFailureStatus; }
    /// Called after each failed request with the failures in a row so far.
    [[nodiscard]] Subscription OnFailure(std::function<void(int failures)> listener)
    {
        return failed.Add(std::move(listener));
    }
    /// Called when a reply comes after failed requests.
    [[nodiscard]] Subscription OnRecovered(std::function<void()> listener) { return recovered.Add(std::move(listener)); }

    /// Handles the oldest queued reply, if any; the per-frame step.
    void Step();

    [[nodiscard]] const std::string& Url() const { return url; }
    /// Reply type names still awaited, one per request sent.
    [[nodiscard]] const std::vector<std::string>& Awaited() const { return message; }
    [[nodiscard]] MessageTransport& Transport() { return transport; }

private:
    void Dispatch(const Message& reply);
    void NotFound(const std::string& type, const std::string& payload);
    using Handlers = std::map<std::string, std::unique_ptr<ListenerList<Handler>>, std::less<>>;
    static Subscription Add(Handlers& into, std::string_view replyTypeName, Handler handler);

    Random& random;
    MessageTransport transport;
    std::string url;
    std::vector<std::string> message;
    Handlers handlers;
    Handlers notFoundHandlers;
    int failures = 0;
    int lastFailureStatus = 0;
    ListenerList<std::function<void(int)>> failed;
    ListenerList<std::function<void()>> recovered;
    StepHandle step;
};
