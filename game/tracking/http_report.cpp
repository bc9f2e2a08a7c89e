/*
 * Wraps a payload in its frame and hands it to the HTTP client, counting the posts not yet
 * answered. A slot is taken before sending and given back when the cap is exceeded, when the
 * completion runs or when sending throws. The counters sit in a shared block, so the completion
 * needs nothing from the reporter itself.
 */
#include "game/tracking/http_report.h"

#include "engine/core/log.h"
#include "engine/net/http_client.h"

#include <cstdint>
#include <exception>

HttpReport::HttpReport(HttpClient& http, std::string severUrl, int maxInFlight)
    : http(http)
    , severUrl(std::move(severUrl))
    , maxInFlight(maxInFlight)
{
}

HttpReport::~HttpReport() = default;

std::string HttpReport::Frame(std::string_view payload)
{
    std::string body;
    if (payload.size() < kLongFormPayload) {
        body.reserve(payload.size() + 4);
        body.append(payload);
        body.append(4, '\0');
        return body;
    }
    // The eight extra bytes are two zeros, four of length and two zeros. A payload of 32764 bytes
    // gives 32772, written as 00 00 80 04.
    const auto total = static_cast<std::uint32_t>(payload.size() + 8);
    body.reserve(payload.size() + 8);
    body.append(2, '\0');
    for (int shift = 24; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>((total >> shift) & 0xFF));
    body.append(payload);
    body.append(2, '\0');
    return body;
}

void HttpReport::Init(std::string url)
{
    severUrl = std::move(url);
}

std::string HttpReport::Url() const
{
    return severUrl;
}

void HttpReport::HttpPost(std::string_view payload)
{
    if (severUrl.empty())
        return;
    // Taken before queueing: a completion may come before this returns.
    if (shared->inFlight.fetch_add(1) >= maxInFlight) {
        // The test used the count before this post: with a cap of 64, the 64th sees 63 and goes,
        // the next sees 64 and returns its slot.
        shared->inFlight.fetch_sub(1);
        const long dropped = shared->dropped.fetch_add(1) + 1;
        Log::Info("report: {} reports in flight; this one is dropped ({} dropped so far)", maxInFlight, dropped);
        return;
    }
    try {
        HttpRequest request;
        request.method = "POST";
        request.url = severUrl;
        request.body = Frame(payload);
        request.timeoutSeconds = timeOut / 1000.0;
        http.Send(std::move(request), [shared = shared, url = severUrl](Result<HttpResponse> response) {
            shared->inFlight.fetch_sub(1);
            // A plain line: a failed report must not become an error report of its own.
            if (!response)
                Log::Info("report to {} not delivered: {}", url, response.GetError().message);
        });
    } catch (const std::exception& exception) {
        shared->inFlight.fetch_sub(1);
        Log::Info("report: not sent: {}", exception.what());
    }
}
