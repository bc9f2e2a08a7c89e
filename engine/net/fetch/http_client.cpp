// HTTP in the browser: the page's own fetch machinery (emscripten's fetch API) carries every
// request, so TLS, proxies and cookies are the browser's. Each request runs synchronously on a
// worker thread of the pool, the only place the browser allows a synchronous transfer, and its
// completion goes to the main thread through the dispatcher, as on the desktop; the main thread
// never waits for the network.

#include "engine/net/http_client.h"

#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/net/http_rules.h"

#include <emscripten/fetch.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

/// "name: value\r\n" lines as the browser gives them.
std::vector<std::pair<std::string, std::string>> ParseHeaders(std::string_view block)
{
    std::vector<std::pair<std::string, std::string>> headers;
    while (!block.empty()) {
        const std::size_t end = block.find('\n');
        const std::string_view line = block.substr(0, end);
        // A last line without a line feed takes the rest of the block and leaves it empty, which
        // ends the loop.
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
        // Splits at the first colon only, so "Host: a:80" gives "Host" and "a:80". A line without
        // a colon, such as a blank one, is skipped.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        headers.emplace_back(std::string(Strings::Trim(line.substr(0, colon), " \t\r")), std::string(Strings::Trim(line.substr(colon + 1), " \t\r")));
    }
    return headers;
}

} // namespace

// A job goes from Queue through `jobs` to a worker in Run, and its result goes through Deliver to
// the dispatcher. `mutex` guards `jobs`; the counters are atomic, and `alive` is read and cleared
// outside the workers.
struct HttpClient::Impl {
    struct Job {
        HttpRequest request;
        // When set, Run takes the download path; otherwise the reply body stays in memory.
        std::optional<std::filesystem::path> file;
        Progress progress;
        Completion completion;
    };

    Impl(MainThreadDispatcher& dispatcher, Options options)
        : dispatcher(dispatcher)
        , options(std::move(options))
    {
        // `this->` matters: the parameter of the same name has already been moved from. A setting
        // of 0 or less still gives one worker, without which queued jobs would wait for ever.
        const int count = std::max(1, this->options.workerThreads);
        for (int i = 0; i < count; ++i)
            workers.emplace_back([this] { Run(); });
    }

    // Jobs not yet begun are discarded without their completions being called. `stopping` is set
    // under the mutex so that a worker about to sleep cannot miss it. `alive` is a plain bool, so
    // this must run on the thread that runs the dispatched calls.
    ~Impl()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            jobs.clear();
        }
        wake.notify_all();
        // A transfer in flight ends by itself within its time limit; its result is dropped.
        for (std::thread& worker : workers)
            worker.join();
        *alive = false;
    }

    void Queue(Job job)
    {
        // Counted before a worker can see the job; otherwise a quick completion could subtract
        // first and wrap the unsigned count below zero.
        pending->fetch_add(1);
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void Run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                // The condition covers spurious wake-ups and jobs queued before the wait began.
                // The lock is released before the transfer, so other workers can take jobs
                // meanwhile.
                wake.wait(lock, [this] { return stopping.load() || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            Result<HttpResponse> result = job.file ? PerformDownload(job) : Perform(job.request, options.maxBodyBytes);
            Deliver(std::move(job.completion), std::move(result));
        }
    }

    void Deliver(Completion completion, Result<HttpResponse> result)
    {
        // The call holds its own shares of the flag and counters rather than `this`, so it can
        // still run after the client is gone; it then drops the result. `pending` falls before the
        // completion runs, so a completion asking Pending() does not count itself.
        dispatcher.Enqueue([alive = alive, pending = pending, arrived = arrived, completion = std::move(completion),
                               result = std::move(result)]() mutable {
            arrived->fetch_sub(1);
            if (!*alive)
                return;
            pending->fetch_sub(1);
            if (completion)
                completion(std::move(result));
        });
        // Added only once the call is in the dispatcher. The main thread may run that call first,
        // taking the count from 0 to -1 and back to 0 here, which is why it is signed.
        arrived->fetch_add(1);
    }

    /// One synchronous transfer on the calling thread (a worker: the browser's main thread
    /// cannot wait for one).
    static Result<HttpResponse> Perform(const HttpRequest& request, std::size_t maxBytes)
    {
        const std::string method = HttpRules::MethodOf(request.method);
        std::vector<const char*> headerFields;
        // The names and values are bound by reference because their c_str() pointers are kept in
        // the list; copies would die with each pass. Two headers give five entries: name, value,
        // name, value and the closing null.
        for (const auto& [name, value] : request.headers) {
            if (std::optional<std::string> fault = HttpRules::HeaderFault(name, value)) {
                std::string message = fmt::format("{} {}: {}; the request is not sent", method, request.url, *fault);
                Log::Warning("http: {}", message);
                return Error {std::move(message)};
            }
            headerFields.push_back(name.c_str());
            headerFields.push_back(value.c_str());
        }
        headerFields.push_back(nullptr);

        emscripten_fetch_attr_t attributes;
        emscripten_fetch_attr_init(&attributes);
        std::snprintf(attributes.requestMethod, sizeof attributes.requestMethod, "%s", method.c_str());
        attributes.attributes
            = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_SYNCHRONOUS | EMSCRIPTEN_FETCH_REPLACE;
        attributes.requestHeaders = headerFields.data();
        if (!request.body.empty()) {
            attributes.requestData = request.body.data();
            attributes.requestDataSize = request.body.size();
        }
        // 2.5 seconds becomes 2500 ms; zero or less keeps the value set by the initialiser.
        if (request.timeoutSeconds > 0)
            attributes.timeoutMSecs = static_cast<unsigned long>(request.timeoutSeconds * 1000);

        emscripten_fetch_t* fetch = emscripten_fetch(&attributes, request.url.c_str());
        if (!fetch)
            return Error {fmt::format("{} {}: the browser refused the request", method, request.url)};
        // Closes the fetch on every return below. The status text, headers and body are copied out
        // before that happens.
        struct Closer {
            emscripten_fetch_t* fetch;
            ~Closer() { emscripten_fetch_close(fetch); }
        } closer {fetch};

        // Status 0: no reply at all (refused, unreachable, timed out or blocked by the browser).
        if (fetch->status == 0)
            return Error {fmt::format("{} {}: no reply ({})", method, request.url,
                fetch->statusText[0] ? fetch->statusText : "the connection failed")};
        // From here an HTTP error status such as 404 is still a successful Result; callers must
        // look at the status themselves.
        HttpResponse response;
        response.status = fetch->status;
        const std::size_t headerLength = emscripten_fetch_get_response_headers_length(fetch);
        if (headerLength > 0) {
            // One byte more than the text for the terminating null, cut off again by the resize.
            std::string block(headerLength + 1, '\0');
            emscripten_fetch_get_response_headers(fetch, block.data(), block.size());
            block.resize(headerLength);
            response.headers = ParseHeaders(block);
        }
        // A limit of 0 means none, and a reply of exactly maxBytes passes.
        const auto size = static_cast<std::size_t>(fetch->numBytes);
        if (maxBytes > 0 && size > maxBytes)
            return Error {fmt::format("{} {}: reply larger than {} bytes", method, request.url, maxBytes)};
        // The browser follows redirects itself and does not say where a reply came from, so
        // the desktop's refusal to send a POST on cannot be made here; the page speaks only
        // to the origin it came from, whose server redirects nothing.
        response.body.assign(fetch->data ? fetch->data : "", fetch->data ? size : 0);
        return response;
    }

    // Writes the body to a temporary file and then renames it over the target, so a failed write
    // leaves an existing target as it was.
    Result<HttpResponse> PerformDownload(const Job& job)
    {
        const std::filesystem::path& target = *job.file;
        Result<HttpResponse> result = Perform(job.request, job.request.maxFileBytes);
        if (!result)
            return result;
        if (result->status != 200)
            return Error {fmt::format("download {}: HTTP status {}", job.request.url, result->status)};
        // A failure to make the directory is not reported here; creating the file then fails and
        // gives the error.
        std::error_code ignored;
        if (target.has_parent_path())
            std::filesystem::create_directories(target.parent_path(), ignored);
        const std::filesystem::path temporary = HttpRules::TemporaryBeside(target);
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        if (!file)
            return Error {fmt::format("download {}: cannot create {}", job.request.url, temporary.string())};
        const std::string& body = result->body;
        const bool written = std::fwrite(body.data(), 1, body.size(), file) == body.size();
        // Closing flushes buffered bytes, so a full disk may show only here; both results are
        // needed before the rename.
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) {
            std::filesystem::remove(temporary, ignored);
            return Error {fmt::format("download {}: cannot write {}", job.request.url, temporary.string())};
        }
        std::error_code renameError;
        std::filesystem::rename(temporary, target, renameError);
        if (renameError) {
            std::filesystem::remove(temporary, ignored);
            return Error {fmt::format(
                "download {}: cannot move into {}: {}", job.request.url, target.string(), renameError.message())};
        }
        // Progress is reported once, as complete, and queued before Run delivers the completion.
        if (job.progress) {
            dispatcher.Enqueue([alive = alive, progress = job.progress] {
                if (*alive)
                    progress(1.0);
            });
        }
        // The bytes are now in the file, so the completion receives the status and headers with an
        // empty body.
        result->body.clear();
        return result;
    }

    MainThreadDispatcher& dispatcher;
    Options options;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::atomic<bool> stopping {false};
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::shared_ptr<std::atomic<std::size_t>> pending = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> arrived = std::make_shared<std::atomic<std::int64_t>>(0);
    // Declared last, so everything the threads use is built before the constructor starts them.
    std::vector<std::thread> workers;
};

HttpClient::HttpClient(MainThreadDispatcher& dispatcher, Options options)
    : impl(std::make_unique<Impl>(dispatcher, std::move(options)))
{
}

HttpClient::~HttpClient() = default;

void HttpClient::Send(HttpRequest request, Completion completion)
{
    impl->Queue(Impl::Job {std::move(request), std::nullopt, {}, std::move(completion)});
}

void HttpClient::Download(HttpRequest request, std::filesystem::path file, Progress progress, Completion completion)
{
    impl->Queue(Impl::Job {std::move(request), std::move(file), std::move(progress), std::move(completion)});
}

Result<HttpResponse> HttpClient::SendNow(const HttpRequest& request)
{
    // Bypasses the queue and dispatcher: the caller blocks until the reply, and Pending() does not
    // count it. Call it from a worker thread.
    return Impl::Perform(request, impl->options.maxBodyBytes);
}

std::size_t HttpClient::Pending() const
{
    return impl->pending->load();
}

std::size_t HttpClient::Arrived() const
{
    // Hides the brief -1 that Deliver allows, which would otherwise turn into a huge unsigned
    // number.
    return static_cast<std::size_t>(std::max<std::int64_t>(0, impl->arrived->load()));
}
