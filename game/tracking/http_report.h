#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class HttpClient;

/// Posts report texts to one of the maker's report endpoints, fire and forget: the body is the
/// framed UTF-8 text, sent by the HTTP client's workers with a time-out, and the answer is
/// ignored. Reports in flight are capped, so a dead endpoint never lets them pile up; those
/// over the cap are dropped and counted in the log.
class HttpReport {
public:
    /// Below this payload size the short form is used: the payload and four zero bytes.
    static constexpr std::size_t kLongFormPayload = 32764;
    static constexpr int kDefaultTimeOutMs = 5000;
    static constexpr int kDefaultMaxInFlight = 64;

    HttpReport(HttpClient& http, std::string severUrl, int maxInFlight = kDefaultMaxInFlight);
    ~HttpReport();
    HttpReport(const HttpReport&) = delete;
    HttpReport& operator=(const HttpReport&) = delete;

    /// The bytes posted for a payload: the payload and 00 00 00 00 below kLongFormPayload bytes;
    /// from there 00 00, the whole length (payload + 8) as a big-endian 32-bit number, the
    /// payload, 00 00.
    [[nodiscard]] static std::string Frame(std::string_view payload);

    /// Frames and queues one post; never blocks. Safe from any thread.
    void HttpPost(std::string_view payload);

    void Init(std::string url);
    [[nodiscard]] std::string Url() const;
    [[nodiscard]] int InFlight() const { return shared->inFlight.load(); }
    [[nodiscard]] long Dropped() const { return shared->dropped.load(); }

    int timeOut = kDefaultTimeOutMs;

private:
    // Shared with the completions, which may run after this reporter is gone.
    struct Shared {
        std::atomic<int> inFlight {0};
        std::atomic<long> dropped {0};
    };
    HttpClient& http;
    std::string severUrl;
    const int maxInFlight;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};
