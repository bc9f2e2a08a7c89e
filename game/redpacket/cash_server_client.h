#pragma once

#include "engine/core/frame_loop.h"
#include "game/net/message_transport.h"
#include "game/redpacket/cash_records.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

class HttpClient;

/// The red-packet client's end of the cash-server protocol: posts a request record to the
/// base URL plus the record's path on the cash server's transport, keeps one reply handler
/// per reply type, and once a frame (after Init) hands the oldest reply to its handler. A
/// reply that begins with "TIPS" is the server's message to the player: it is shown as a
/// toast and no handler runs. Until a login has given a player id, every other request is
/// preceded by a login.
class CashServerClient {
public:
    static constexpr int kTimeoutMilliseconds = 5000;
    static constexpr std::string_view kTipsMarker = "TIPS";

    /// What handles the replies of one type: it is given the record of that type.
    template <typename Reply>
    using ReplyHandler = std::function<void(const Reply& reply)>;
    struct Services {
        HttpClient& http;
        FrameLoop& loop;
    };
    /// The transport's identifying headers: the package name sent to the cash server and the
    /// installation id.
    struct Identity {
        std::function<std::string()> gamePackage;
        std::function<std::string()> deviceUdid;
    };
    /// What the client asks of its owner.
    struct Owner {
        std::function<bool()> loggedIn; // a player id is known
        std::function<void()> sendLogin;
        std::function<void(std::string_view text)> showTips;
    };

    CashServerClient(Services services, Identity identity);
    CashServerClient(const CashServerClient&) = delete;
    CashServerClient& operator=(const CashServerClient&) = delete;

    void SetOwner(Owner value) { owner = std::move(value); }
    /// A fresh queue, and replies handled from the next frame on.
    void Init();
    [[nodiscard]] bool Started() const { return started; }
    /// The base URL; a trailing "/" is dropped, as every path is joined with one.
    void SetUrl(std::string_view baseUrl);
    [[nodiscard]] const std::string& Url() const { return url; }
    void SetLogging(bool on) { logging = on; }

    /// Posts the request (a login first while none has answered, unless it is one) and then
    /// makes handler the one for the request's reply type.
    template <typename Request>
    void SendMessage(const Request& request, ReplyHandler<typename Request::Reply> handler,
        int timeoutMilliseconds = kTimeoutMilliseconds)
    {
        Post(request, Request::Reply::kTypeName, timeoutMilliseconds);
        AddMessageEvent<typename Request::Reply>(std::move(handler));
    }
    /// Makes handler the one of its reply type, replacing any before it.
    template <typename Reply>
    void AddMessageEvent(ReplyHandler<Reply> handler)
    {
        static_assert(std::is_base_of_v<GCBase, Reply>, "a handler is for a reply record");
        SetHandler(Reply::kTypeName, [handler = std::move(handler)](const GCBase& reply) {
            // Dispatch reads a reply into the record its type names (GCBase::Parse), the very
            // type registered under that name here.
            handler(static_cast<const Reply&>(reply));
        });
    }
    /// Adds a hook the transport calls on each failed request (hooks before it stay).
    void AddErrorHook(std::function<void()> hook) { transport.SetErrorHook(std::move(hook)); }
    /// Told of the reply type of each exchange that ends without its handler running: the
    /// request failed, or the server answered with a message to the player.
    void SetExchangeEnded(std::function<void(std::string_view replyType)> listener)
    {
        exchangeEnded = std::move(listener);
    }
    /// Told of the reply type of each reply the server gave, whatever it holds (a record, a
    /// message to the player, something unreadable), before it is handled.
    void SetReplyArrived(std::function<void(std::string_view replyType)> listener)
    {
        replyArrived = std::move(listener);
    }

    /// Handles the oldest queued reply, if any; the per-frame step.
    void Step();

    /// The toast text of a reply that is a message to the player: the text after the marker
    /// and one separator character (counted as a character, not a byte); none for any other
    /// reply. A message with nothing to show is an empty text.
    [[nodiscard]] static std::optional<std::string> TipsText(std::string_view body);

    [[nodiscard]] MessageTransport& Transport() { return transport; }

private:
    using Handler = std::function<void(const GCBase& reply)>;

    void Post(const CGBase& request, std::string_view replyType, int timeoutMilliseconds);
    void SetHandler(std::string_view replyType, Handler handler);
    void Dispatch(const Message& reply);

    FrameLoop& loop;
    MessageTransport transport;
    Owner owner;
    std::string url;
    bool logging = false;
    bool started = false;
    std::map<std::string, Handler, std::less<>> handlers;
    std::function<void(std::string_view)> exchangeEnded;
    std::function<void(std::string_view)> replyArrived;
    StepHandle step;
};
