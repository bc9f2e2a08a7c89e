#pragma once

#include "engine/core/result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MainThreadDispatcher;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Covers connecting, sending and waiting for the whole reply; 0 or less: no limit.
    double timeoutSeconds = 10;
    /// Time allowed to connect (0: only the overall limit applies).
    double connectTimeoutSeconds = 0;
    /// A transfer that receives nothing for this long fails (0: never), so a slow line that
    /// still moves is not cut off by a short overall limit.
    double stallSeconds = 0;
    /// Downloads to a file: a body larger than this fails the download while it arrives (0:
    /// no limit). Replies held in memory have the client's own limit.
    std::size_t maxFileBytes = 0;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    [[nodiscard]] std::string Header(std::string_view name) const; // case-insensitive; "" when absent
};

/// HTTP(S) on libcurl: requests run on a pool of worker threads that keep their connections
/// alive between requests, and completions are handed to the main thread through the
/// dispatcher. Certificates are always checked against the system's trust store (plus an
/// extra CA bundle file when a setting names one), with the host name. Only http and https
/// are spoken, redirects included, so a URL from outside can never read a local file. Only
/// GET and HEAD follow redirects; any other request that is redirected fails (logged), so its
/// body never goes to a peer the caller did not name. A failure to connect, a time-out or a
/// bad certificate is an Error; any other HTTP status is a response.
class HttpClient {
public:
    struct Options {
        int workerThreads = 4;
        std::filesystem::path caBundle; // extra trusted certificates (a test server's), may be empty
        /// A reply body held in memory larger than this fails the request (a download to a
        /// file has its request's maxFileBytes), so a broken server cannot exhaust memory.
        std::size_t maxBodyBytes = std::size_t {64} << 20;
    };
    using Completion = std::function<void(Result<HttpResponse>)>;
    /// Fraction of the body received, 0..1 (only when the size is known); on the main thread.
    using Progress = std::function<void(double fraction)>;

    HttpClient(MainThreadDispatcher& dispatcher, Options options);
    /// Ends transfers in flight and joins the workers; completions not yet delivered are dropped.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// Sends on a worker; completion runs on the main thread.
    void Send(HttpRequest request, Completion completion);
    /// Downloads the body into a file: written to a temporary name beside it and renamed only
    /// once complete with status 200, so a broken download never leaves a truncated file. Any
    /// other status is an Error here (the file is in place exactly when the result is Ok; the
    /// response then has an empty body).
    void Download(HttpRequest request, std::filesystem::path file, Progress progress, Completion completion);
    /// On the calling thread (for workers of their own, like report posts).
    [[nodiscard]] Result<HttpResponse> SendNow(const HttpRequest& request);

    /// Requests sent or downloads started whose completion has not run yet.
    [[nodiscard]] std::size_t Pending() const;
    /// Of those, the ones that have ended and whose completion waits for the main thread.
    [[nodiscard]] std::size_t Arrived() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
