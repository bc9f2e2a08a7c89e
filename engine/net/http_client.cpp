#include "engine/net/http_client.h"

#include "engine/core/dispatcher.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/net/curl_library.h"
#include "engine/net/http_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>


namespace {

/// The loaded library; only called once CurlLibrary::Get() has given it.
const CurlLibrary& Curl() { return *CurlLibrary::Get(); }

// The deleters below run only for non-null pointers, and those exist only after CurlLibrary::Get()
// has succeeded. Destroying a worker that never made its handles therefore neither loads the
// library nor dereferences a null table.
struct EasyCleanup {
    void operator()(CURL* easy) const { Curl().easyCleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { Curl().multiCleanup(multi); }
};
struct ListFree {
    void operator()(curl_slist* list) const { Curl().slistFreeAll(list); }
};
using CurlEasy = std::unique_ptr<CURL, EasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, MultiCleanup>;
using CurlList = std::unique_ptr<curl_slist, ListFree>;
using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// How long a worker waits on its sockets before it looks again whether it is told to stop;
// the destructor wakes it at once, so this only bounds a missed wake-up.
constexpr int kPollMilliseconds = 1000;
constexpr long kMaxRedirects = 5;
// Progress is posted to the main thread only when it moved by this much, so a fast download
// does not flood the dispatcher.
constexpr double kProgressStep = 0.01;

/// The system's bundle followed by the extra one, so trusting a test server's certificate
/// adds to the trust store instead of replacing it. Empty when there is no extra bundle.
std::string BuildCaBlob(const std::filesystem::path& extraBundle)
{
    if (extraBundle.empty())
        return {};
    std::optional<std::string> extra = Strings::ReadWholeFile(extraBundle);
    if (!extra || extra->empty()) {
        Log::Error("http: cannot read the CA bundle {}; only the system trust store applies", extraBundle.string());
        return {};
    }
    std::string blob;
    if (!CurlLibrary::Get())
        return {};
    CurlEasy probe(Curl().easyInit());
    char* systemBundle = nullptr;
    if (probe && Curl().easyGetinfo(probe.get(), CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle) {
        if (std::optional<std::string> system = Strings::ReadWholeFile(systemBundle))
            blob = std::move(*system);
        else
            Log::Warning("http: cannot read the system CA bundle {}", systemBundle);
    }
    blob += '\n';
    blob += *extra;
    return blob;
}

/// What one transfer collects while libcurl runs it.
struct Transfer {
    HttpResponse response;
    std::FILE* file = nullptr; // downloads write here instead of the body
    std::size_t maxBodyBytes = 0; // in memory or in the file; 0: no limit
    std::size_t written = 0;
    bool bodyTooLarge = false;
    bool writeFailed = false;
    const std::atomic<bool>* stopping = nullptr;
    std::function<void(double)> onProgress; // on the worker thread
    double lastFraction = -1;
};

// Takes each piece of the body. Returning a count other than the one offered makes libcurl abort
// with a general write error, so the flags record the real cause for Perform() to report.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.file) {
        // A piece that would cross the limit is refused whole. With a limit of 100 and 90 written,
        // 10 more bytes pass, as 100 is not over the limit, while 20 more make 110 and end the
        // transfer.
        if (transfer.maxBodyBytes && transfer.written + bytes > transfer.maxBodyBytes) {
            transfer.bodyTooLarge = true;
            return 0;
        }
        transfer.written += bytes;
        if (std::fwrite(data, 1, bytes, transfer.file) != bytes) {
            transfer.writeFailed = true;
            return 0;
        }
        return bytes;
    }
    if (transfer.maxBodyBytes && transfer.response.body.size() + bytes > transfer.maxBodyBytes) {
        transfer.bodyTooLarge = true;
        return 0;
    }
    transfer.response.body.append(data, bytes);
    return bytes;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // A status line starts each response of a redirect chain; keep the last one's headers.
    if (line.starts_with("HTTP/")) {
        transfer.response.headers.clear();
        return bytes;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        transfer.response.headers.emplace_back(Strings::Trim(line.substr(0, colon)), Strings::Trim(line.substr(colon + 1)));
    return bytes;
}

// libcurl calls this regularly during a transfer, also while no data arrives, which lets a stop
// request end a transfer that is waiting.
int OnTransferInfo(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.stopping && transfer.stopping->load())
        return 1; // aborts the transfer
    if (transfer.onProgress && downloadTotal > 0) {
        const double fraction = std::clamp(static_cast<double>(downloadNow) / static_cast<double>(downloadTotal), 0.0, 1.0);
        // The starting value of -1 lets the first known fraction through, even 0. After 0.50, a
        // fraction of 0.505 is held back and 0.52 is posted. The second condition posts the final
        // 1 even when the last step was small, say from 0.995, and does so once.
        if (fraction - transfer.lastFraction >= kProgressStep || (fraction >= 1 && transfer.lastFraction < 1)) {
            transfer.lastFraction = fraction;
            transfer.onProgress(fraction);
        }
    }
    return 0;
}

bool FollowsRedirects(std::string_view method) { return method == "GET" || method == "HEAD"; }

// Rounds up so that a tiny positive limit never becomes 0, which libcurl does not read as a short
// time: 0.0004 seconds gives 1, not 0.
long Milliseconds(double seconds) { return static_cast<long>(std::ceil(seconds * 1000)); }

/// Sets every option of one request on a handle that was reset. The list, the transfer and
/// the request must outlive the transfer.
void Configure(CURL* easy, const HttpRequest& request, const std::string& method, Transfer& transfer,
    curl_slist*& headers, const std::string& caBlob, char* errorBuffer)
{
    Curl().easySetopt(easy, CURLOPT_URL, request.url.c_str());
    Curl().easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Only reads follow a redirect: a POST sent on to wherever a reply points would hand its
    // body to a peer the caller never named.
    Curl().easySetopt(easy, CURLOPT_FOLLOWLOCATION, FollowsRedirects(method) ? 1L : 0L);
    Curl().easySetopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    Curl().easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl().easySetopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    Curl().easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBlob.empty()) {
        curl_blob blob {const_cast<char*>(caBlob.data()), caBlob.size(), CURL_BLOB_NOCOPY};
        Curl().easySetopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (request.timeoutSeconds > 0)
        Curl().easySetopt(easy, CURLOPT_TIMEOUT_MS, Milliseconds(request.timeoutSeconds));
    if (request.connectTimeoutSeconds > 0)
        Curl().easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(request.connectTimeoutSeconds));
    // A declared length over the limit fails before any of the body is taken.
    if (transfer.file && transfer.maxBodyBytes)
        Curl().easySetopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBodyBytes));
    if (request.stallSeconds > 0) {
        Curl().easySetopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        Curl().easySetopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, std::lround(request.stallSeconds)));
    }

    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        hasContentType = hasContentType || Strings::SameName(name, "Content-Type");
        headers = Curl().slistAppend(headers, fmt::format("{}: {}", name, value).c_str());
    }
    // Send exactly the headers given: no form content type of libcurl's own, no waiting for
    // a "100 Continue" on larger bodies.
    if (!hasContentType && !request.body.empty())
        headers = Curl().slistAppend(headers, "Content-Type:");
    headers = Curl().slistAppend(headers, "Expect:");
    Curl().easySetopt(easy, CURLOPT_HTTPHEADER, headers);

    if (method == "GET") {
        Curl().easySetopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        Curl().easySetopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST")
            Curl().easySetopt(easy, CURLOPT_POST, 1L);
        else
            Curl().easySetopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        Curl().easySetopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        Curl().easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    Curl().easySetopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    Curl().easySetopt(easy, CURLOPT_WRITEDATA, &transfer);
    Curl().easySetopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    Curl().easySetopt(easy, CURLOPT_HEADERDATA, &transfer);
    Curl().easySetopt(easy, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
    Curl().easySetopt(easy, CURLOPT_XFERINFODATA, &transfer);
    Curl().easySetopt(easy, CURLOPT_NOPROGRESS, 0L);
}

} // namespace

struct HttpClient::Impl {
    struct Job {
        HttpRequest request;
        std::optional<std::filesystem::path> file;
        Progress progress;
        Completion completion;
    };
    struct Worker {
        // Made when the worker's first request comes, so the library loads only then.
        CurlEasy easy;
        CurlMulti multi; // holds the kept-alive connections
        std::thread thread;
    };

    Impl(MainThreadDispatcher& dispatcher, Options options)
        : dispatcher(dispatcher)
        , options(std::move(options))
    {
        // Built before any thread starts, so the workers can read it without a lock.
        caBlob = BuildCaBlob(this->options.caBundle);
        const int count = std::max(1, this->options.workerThreads);
        for (int i = 0; i < count; ++i)
            workers.push_back(std::make_unique<Worker>());
        // Threads start only once the vector is complete. Each gets the address of its own Worker,
        // which stays fixed because the vector holds pointers.
        for (auto& worker : workers)
            worker->thread = std::thread([this, raw = worker.get()] { Run(*raw); });
    }

    ~Impl()
    {
        {
            // Setting `stopping` under the mutex closes the gap between a worker's check of the
            // wait condition and its going to sleep, in which the notification would be lost. Jobs
            // not yet started are dropped here without a completion.
            std::lock_guard lock(mutex);
            stopping = true;
            jobs.clear();
            // Under the lock: a worker makes its handles under it too.
            for (auto& worker : workers) {
                if (worker->multi)
                    Curl().multiWakeup(worker->multi.get());
            }
        }
        wake.notify_all();
        // After the joins nothing more is enqueued by a worker, and what already waits in the
        // dispatcher finds `alive` false and does nothing.
        for (auto& worker : workers)
            worker->thread.join();
        *alive = false;
    }

    void Queue(Job job)
    {
        // Counted before a worker can see the job; otherwise a quick one could have its result
        // delivered first and take the unsigned count below zero.
        pending->fetch_add(1);
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void Run(Worker& worker)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping.load() || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            Result<HttpResponse> result = !MakeHandles(worker)
                ? Result<HttpResponse>(Error {fmt::format("{} {}: libcurl unavailable", HttpRules::MethodOf(job.request.method), job.request.url)})
                : job.file ? PerformDownload(worker, job) : Perform(&worker, job, nullptr);
            Deliver(std::move(job.completion), std::move(result));
        }
    }

    /// Loads the library on the first request and gives the worker its handles; false when
    /// there is no library.
    bool MakeHandles(Worker& worker)
    {
        const CurlLibrary* curl = CurlLibrary::Get();
        if (!curl)
            return false;
        // The destructor reads worker.multi under the same mutex, so it sees either no handle or a
        // finished one. Later jobs find the handles in place and keep them, along with their
        // connections.
        std::lock_guard lock(mutex);
        if (!worker.multi) {
            worker.easy.reset(curl->easyInit());
            worker.multi.reset(curl->multiInit());
        }
        return true;
    }

    void Deliver(Completion completion, Result<HttpResponse> result)
    {
        dispatcher.Enqueue([alive = alive, pending = pending, arrived = arrived, completion = std::move(completion),
                               result = std::move(result)]() mutable {
            arrived->fetch_sub(1);
            if (!*alive)
                return;
            pending->fetch_sub(1);
            if (completion)
                completion(std::move(result));
        });
        // Counted once it is queued, so a completion counted is one the next drain runs. A drain
        // between the two lines runs it first, and the count passes below zero for that moment.
        arrived->fetch_add(1);
    }

    // The returned function uses `this`, which holds because it runs only during a transfer on a
    // worker that the destructor joins. The action it posts captures no client. An empty callback
    // gives an empty function, which OnTransferInfo() tests for.
    std::function<void(double)> ProgressPoster(Progress progress)
    {
        if (!progress)
            return {};
        return [this, progress = std::move(progress)](double fraction) {
            dispatcher.Enqueue([alive = alive, progress, fraction] {
                if (*alive)
                    progress(fraction);
            });
        };
    }

    /// Runs one request on the worker's handle (or, without a worker, on a fresh handle on
    /// the calling thread).
    Result<HttpResponse> Perform(Worker* worker, const Job& job, std::FILE* file)
    {
        const HttpRequest& request = job.request;
        const std::string method = HttpRules::MethodOf(request.method);
        for (const auto& [name, value] : request.headers) {
            if (std::optional<std::string> fault = HttpRules::HeaderFault(name, value)) {
                std::string message = fmt::format("{} {}: {}; the request is not sent", method, request.url, *fault);
                Log::Warning("http: {}", message);
                return Error {std::move(message)};
            }
        }
        if (!CurlLibrary::Get())
            return Error {fmt::format("{} {}: libcurl unavailable", method, request.url)};
        CurlEasy own;
        CURL* easy = nullptr;
        if (worker) {
            easy = worker->easy.get();
            if (easy)
                Curl().easyReset(easy); // keeps the handle's connections and caches
        } else {
            own.reset(Curl().easyInit());
            easy = own.get();
        }
        if (!easy || (worker && !worker->multi))
            return Error {fmt::format("{} {}: libcurl handle unavailable", method, request.url)};

        Transfer transfer;
        transfer.file = file;
        transfer.maxBodyBytes = file ? request.maxFileBytes : options.maxBodyBytes;
        transfer.stopping = &stopping;
        transfer.onProgress = ProgressPoster(job.progress);
        curl_slist* rawHeaders = nullptr;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        Configure(easy, request, method, transfer, rawHeaders, caBlob, errorBuffer);
        CurlList headers(rawHeaders);

        const CURLcode code = worker ? RunOnMulti(*worker) : Curl().easyPerform(easy);
        if (code != CURLE_OK) {
            std::string detail = errorBuffer[0] ? errorBuffer : Curl().easyStrerror(code);
            if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
                detail = fmt::format("reply larger than {} bytes", transfer.maxBodyBytes);
            else if (transfer.writeFailed)
                detail = "cannot write the downloaded file";
            else if (stopping)
                detail = "cancelled";
            return Error {fmt::format("{} {}: {}", method, request.url, detail)};
        }
        Curl().easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.response.status);
        const long status = transfer.response.status;
        if (!FollowsRedirects(method) && status >= 300 && status <= 399) {
            std::string message = fmt::format("{} {}: redirected (status {}) to \"{}\"; a {} is not sent on", method,
                request.url, status, transfer.response.Header("Location"), method);
            Log::Warning("http: {}", message);
            return Error {std::move(message)};
        }
        return std::move(transfer.response);
    }

    // Drives the worker's single handle to its end through the multi interface, which unlike a
    // plain perform can be woken from another thread while it waits.
    CURLcode RunOnMulti(Worker& worker)
    {
        CURLM* multi = worker.multi.get();
        CURL* easy = worker.easy.get();
        if (Curl().multiAddHandle(multi, easy) != CURLM_OK)
            return CURLE_FAILED_INIT;
        CURLcode result = CURLE_OK;
        bool finished = false;
        while (!finished) {
            int running = 0;
            if (Curl().multiPerform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            // Reads until the queue is empty. The result is copied at once because a message is
            // valid only until the handle is removed.
            while (CURLMsg* message = Curl().multiInfoRead(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    result = message->data.result;
                    finished = true;
                }
            }
            if (finished)
                break;
            if (stopping) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // Returns early on socket activity or a wake-up. libcurl remembers a wake-up sent just
            // before the call, so one that falls between the check of `stopping` and this line
            // still counts.
            Curl().multiPoll(multi, nullptr, 0, kPollMilliseconds, nullptr);
        }
        // Both the normal end and the aborted ones pass here. The handle has to be detached before
        // the next request can add it again; its connection stays with the multi handle for reuse.
        Curl().multiRemoveHandle(multi, easy);
        return result;
    }

    Result<HttpResponse> PerformDownload(Worker& worker, const Job& job)
    {
        const std::filesystem::path& target = *job.file;
        std::error_code ignored;
        if (target.has_parent_path())
            std::filesystem::create_directories(target.parent_path(), ignored);
        const std::filesystem::path temporary = HttpRules::TemporaryBeside(target);
        File file(std::fopen(temporary.c_str(), "wb"), &std::fclose);
        if (!file)
            return Error {fmt::format("download {}: cannot create {}", job.request.url, temporary.string())};

        Result<HttpResponse> result = Perform(&worker, job, file.get());
        const bool closed = std::fclose(file.release()) == 0;
        const auto discard = [&] { std::filesystem::remove(temporary, ignored); };
        if (!result) {
            discard();
            return result;
        }
        if (result->status != 200) {
            discard();
            return Error {fmt::format("download {}: HTTP status {}", job.request.url, result->status)};
        }
        if (!closed) {
            discard();
            return Error {fmt::format("download {}: cannot finish writing {}", job.request.url, temporary.string())};
        }
        std::error_code renameError;
        std::filesystem::rename(temporary, target, renameError);
        if (renameError) {
            discard();
            return Error {fmt::format("download {}: cannot move into {}: {}", job.request.url, target.string(),
                renameError.message())};
        }
        return result;
    }

    MainThreadDispatcher& dispatcher;
    Options options;
    std::string caBlob;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::atomic<bool> stopping {false};
    // Shared with the actions queued on the dispatcher, which may run after the client went:
    // they check `alive` (on the main thread, where the client is destroyed too).
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::shared_ptr<std::atomic<std::size_t>> pending = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> arrived = std::make_shared<std::atomic<std::int64_t>>(0);
    std::vector<std::unique_ptr<Worker>> workers;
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

// Blocks the caller until the transfer ends. It uses a fresh handle, so no connection is reused,
// and the request is not counted in Pending().
Result<HttpResponse> HttpClient::SendNow(const HttpRequest& request)
{
    Impl::Job job {request, std::nullopt, {}, {}};
    return impl->Perform(nullptr, job, nullptr);
}

std::size_t HttpClient::Pending() const { return impl->pending->load(); }

std::size_t HttpClient::Arrived() const
{
    return static_cast<std::size_t>(std::max<std::int64_t>(0, impl->arrived->load()));
}
