/*
 * Sends payloads by HTTP POST and sorts the outcomes. SendMessage wraps Post with a callback that
 * queues the reply; Post builds the request, and its completion first runs Report, which logs and
 * calls the error hooks, and then the callback. Completions hold only a weak reference to the
 * transport, so they can arrive after it is destroyed. Queued messages wait until the client takes
 * them with GetBufferedMessage.
 */
#include "game/net/message_transport.h"

#include "engine/core/log.h"
#include "engine/net/http_client.h"

#include <algorithm>
#include <cstring>

namespace {
// The servers read a request body up to a run of zero bytes; four of them close every body.
constexpr std::size_t kTerminatorBytes = 4;
} // namespace

// Overwrites from the current position and grows the buffer only when the write passes its end: 3
// bytes put at position 0 of a 10-byte buffer leave its size at 10.
void ByteBuffer::Put(std::string_view data, std::size_t length)
{
    length = std::min(length, data.size());
    if (bytes.size() < position + length)
        bytes.resize(position + length);
    std::memcpy(bytes.data() + position, data.data(), length);
    position += length;
}

// 0x1234 is written as 0x12, then 0x34, whatever the byte order of the machine.
void ByteBuffer::PutShort(std::uint16_t value)
{
    const char pair[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
    Put(std::string_view(pair, 2));
}

void ByteBuffer::Get(std::span<char> data)
{
    // Sizes are unsigned, so subtracting a position beyond the end would wrap to a huge count.
    const std::size_t available = position < bytes.size() ? bytes.size() - position : 0;
    const std::size_t count = std::min(available, data.size());
    std::memcpy(data.data(), bytes.data() + position, count);
    position += count;
}

MessageTransport::MessageTransport(HttpClient& http, Options options)
    : http(http)
    , options(std::move(options))
{
}

MessageTransport::~MessageTransport() = default;

void MessageTransport::Init() { queue.clear(); }

std::string MessageTransport::WireBody(std::string_view payload)
{
    const std::size_t length = payload.size() + kTerminatorBytes;
    ByteBuffer buffer(length);
    buffer.Put(payload);
    // Put left the position at the end of the payload; without going back to 0, Get would copy
    // nothing.
    buffer.SetPosition(0);
    // The zero fill supplies the terminator: for a 5-byte payload the body has 9 bytes, Get
    // overwrites the first 5 and the last 4 stay zero.
    std::string body(length, '\0');
    buffer.Get(body);
    return body;
}

void MessageTransport::SendMessage(std::string_view serverUrl, std::string_view type, std::string_view payload,
    int timeoutMilliseconds)
{
    if (options.logSend)
        Log::Info("Send===={}", type);
    std::weak_ptr<MessageTransport*> weak = self;
    constexpr int kNotFound = 404;
    // The type and payload are copied because the views passed in may be gone when the reply
    // arrives.
    Post(serverUrl, payload, timeoutMilliseconds,
        [weak, type = std::string(type), payload = std::string(payload)](const HTTPResponse& response) {
            const auto alive = weak.lock();
            if (!alive)
                return;
            // A 404 also counts as a failure below, so notFound and then failed can both be called
            // for one message.
            if (response.httpStatus == kNotFound && (*alive)->options.notFound)
                (*alive)->options.notFound(type, payload);
            const bool failed = !response.responseBytes && response.statusCode == HTTPResponse::ERR_EXCEPTION;
            if (failed && (*alive)->options.reportErrors && (*alive)->options.failed)
                (*alive)->options.failed(type);
            // An empty 200 reply is dropped silently: it is neither queued nor reported as failed.
            if (!response.responseBytes || response.responseBytes->empty())
                return;
            (*alive)->queue.push_back(Message {type, *response.responseBytes});
        });
}

void MessageTransport::Post(std::string_view url, std::string_view payload, int timeoutMilliseconds, Callback callback)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::string(url);
    request.timeoutSeconds = timeoutMilliseconds / 1000.0;
    // Asked anew for each request, so the header carries the value of that moment.
    if (options.gamePackage)
        request.headers.emplace_back("gamePackage", options.gamePackage());
    if (options.deviceUdid)
        request.headers.emplace_back("deviceudid", options.deviceUdid());
    request.body = WireBody(payload);

    std::weak_ptr<MessageTransport*> weak = self;
    http.Send(std::move(request), [weak, callback = std::move(callback)](Result<HttpResponse> result) {
        HTTPResponse response;
        // Set before the outcome is sorted, so failures keep the server's status too; statusCode
        // stays ERR_EXCEPTION for 400 and above.
        if (result)
            response.httpStatus = static_cast<int>(result->status);
        if (!result) {
            response.error = result.GetError().message;
        } else if (result->status >= 400) {
            response.error = fmt::format("HTTP status {}", result->status);
        } else {
            response.statusCode = static_cast<int>(result->status);
            if (result->status == 200)
                response.responseBytes = std::move(result->body);
        }
        // Report comes before the callback, so the error hooks run before the failed option. The
        // callback runs even when the transport is gone and must check that for itself.
        if (const auto alive = weak.lock())
            (*alive)->Report(response);
        if (callback)
            callback(response);
    });
}

void MessageTransport::Report(const HTTPResponse& response)
{
    if (response.responseBytes)
        return;
    // Reached by an answer below 400 other than 200, such as 204: it is logged but calls no hooks.
    if (response.statusCode != HTTPResponse::ERR_EXCEPTION) {
        Log::Info("{}: Handle Http Callback, code:{} content:{}", options.name, response.statusCode, response.error);
        return;
    }
    Log::Warning("{}: Handle Http Callback, code:{} content:{}", options.name, response.statusCode, response.error);
    // Stored before the hooks run, so that a hook can read LastFailure().
    lastFailure = response;
    if (options.reportErrors)
        ErrorCallBack();
}

Message MessageTransport::GetBufferedMessage()
{
    Message oldest = std::move(queue.front());
    queue.pop_front();
    return oldest;
}

// An empty hook clears all hooks in Replace mode and changes nothing in Chain mode.
void MessageTransport::SetErrorHook(std::function<void()> hook)
{
    if (options.hookMode == ErrorHookMode::Replace)
        errorHooks.clear();
    if (hook)
        errorHooks.push_back(std::move(hook));
}

// A hook set during a round is first called at the next failure, and hooks replaced meanwhile
// still finish this round.
void MessageTransport::ErrorCallBack()
{
    const auto hooks = errorHooks; // a hook may set hooks
    for (const auto& hook : hooks)
        hook();
}
