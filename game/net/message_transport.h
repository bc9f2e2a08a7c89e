#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class HttpClient;

/// A growable byte stream with one read/write position; shorts are written high byte first.
class ByteBuffer {
public:
    explicit ByteBuffer(std::size_t maxSize = 0) { bytes.reserve(maxSize); }

    void Put(std::string_view data) { Put(data, data.size()); }
    /// Writes the first `length` bytes of data (at most all of them).
    void Put(std::string_view data, std::size_t length);
    void PutShort(std::uint16_t value);
    void SetPosition(std::size_t value) { position = value; }
    /// Reads up to data.size() bytes; when fewer remain, the rest of data is left as it is.
    void Get(std::span<char> data);

    [[nodiscard]] std::size_t Position() const { return position; }
    [[nodiscard]] const std::vector<char>& Bytes() const { return bytes; }

private:
    std::vector<char> bytes;
    std::size_t position = 0;
};

/// One whole reply body, tagged with the reply type name its request was sent under.
struct Message {
    std::string mType;
    std::string mPayload;
};

/// How a transport request ended, as its callback sees it.
struct HTTPResponse {
    static constexpr int ERR_EXCEPTION = -1; // a failed request: no connection, time-out, bad certificate, 4xx/5xx
    int statusCode = ERR_EXCEPTION;
    std::optional<std::string> responseBytes; // only for status 200
    std::string error;
    int httpStatus = 0; // the status the server answered with, also on a failure; 0: no answer
};

/// The message transport to one of the maker's servers: posts a request body (followed by
/// four zero bytes, which the servers expect) with the identifying headers, queues every
/// non-empty 200 reply for the client's per-frame drain, and reports failures to error hooks
/// on the main thread. The game server, the cash server and the report posts each use one,
/// told apart by their options; each has its own queue and hooks, so no client sees another's
/// replies or failures. Everything runs on the main thread: the HTTP client delivers its
/// completions there.
class MessageTransport {
public:
    /// How a client's SetErrorHook combines with the hooks already set.
    enum class ErrorHookMode { Replace, Chain };

    struct Options {
        std::string name; // labels the log lines: "game server", "cash server", "report"
        /// Value of the "gamePackage" header; not sent when empty (no function).
        std::function<std::string()> gamePackage;
        /// Value of the "deviceudid" header; not sent when empty (no function).
        std::function<std::string()> deviceUdid;
        bool logSend = false; // log "Send====<type>" for each message
        /// Failures reach the error hooks; without it they reach only the request's callback.
        bool reportErrors = true;
        ErrorHookMode hookMode = ErrorHookMode::Replace;
        /// Told (besides the error hooks) of a message the server answered with 404 Not Found,
        /// with its type and payload: what it asked for does not exist there.
        std::function<void(const std::string& type, const std::string& payload)> notFound = {};
        /// Told, after the error hooks, of the type of each message whose request failed the
        /// way the error hooks hear of, so a client can tell which of its exchanges it was.
        std::function<void(const std::string& type)> failed = {};
    };
    using Callback = std::function<void(const HTTPResponse&)>;

    /// http must outlive the transport.
    MessageTransport(HttpClient& http, Options options);
    ~MessageTransport();
    MessageTransport(const MessageTransport&) = delete;
    MessageTransport& operator=(const MessageTransport&) = delete;

    /// A fresh queue (queued messages are dropped).
    void Init();

    /// Posts payload to serverUrl; a non-empty 200 reply is queued under `type`, a 404 reply
    /// goes to the notFound option.
    void SendMessage(std::string_view serverUrl, std::string_view type, std::string_view payload, int timeoutMilliseconds);
    /// Posts payload to url; the callback hears how it ended (on the main thread).
    void Post(std::string_view url, std::string_view payload, int timeoutMilliseconds, Callback callback);

    [[nodiscard]] bool HasBufferedMessage() const { return !queue.empty(); }
    /// The oldest message, removed; only after HasBufferedMessage() said true.
    [[nodiscard]] Message GetBufferedMessage();

    /// Replaces the hooks (Replace mode) or adds one (Chain mode).
    void SetErrorHook(std::function<void()> hook);
    /// Calls the error hooks.
    void ErrorCallBack();
    /// How the last request that reached the error hooks ended: its httpStatus says whether
    /// the server answered at all.
    [[nodiscard]] const HTTPResponse& LastFailure() const { return lastFailure; }

    /// The body that goes on the wire for a payload: the payload and four zero bytes.
    [[nodiscard]] static std::string WireBody(std::string_view payload);

private:
    void Report(const HTTPResponse& response);

    HttpClient& http;
    Options options;
    std::deque<Message> queue;
    std::vector<std::function<void()>> errorHooks;
    HTTPResponse lastFailure;
    // Completions that arrive after the transport went (the HTTP client outlives it in a
    // game) see this expire and do nothing.
    std::shared_ptr<MessageTransport*> self = std::make_shared<MessageTransport*>(this);
};
