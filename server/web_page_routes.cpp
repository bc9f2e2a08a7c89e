/*
 * Serves the files of one folder to browsers and keeps what it has read in memory. Register sets
 * up routes that share one handler: it asks Load for the .gz form when the browser takes gzip,
 * then for the plain file, and answers 404, 304 or the body. Load refuses unsuitable names, then
 * compares its cached copy with the file's time and size on disk and reads the file again when
 * they differ. The mutex guards only the cache map; entries are shared pointers to const, so one
 * that is replaced lives on until its last response is sent.
 */
#include "server/web_page_routes.h"

#include "engine/core/log.h"
#include "server/server_options.h"
#include "server/shipped_files.h"

#include <fmt/format.h>
#include <httplib.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

struct WebPageRoutes::Cached {
    // As sent: for a .gz entry these are the compressed bytes, while etag is still the plain
    // file's.
    std::string bytes;
    std::string etag;
    // Together with size this tells whether the file on disk is still the one that was read.
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
};

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".data", "application/octet-stream"},
}};

/// A 64-bit FNV-1a of the content: a file's tag changes exactly when its bytes do.
std::string ContentTag(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        // The cast matters: a negative char would be sign-extended and flip the upper 56 bits of
        // the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    // The quotes belong to the tag, as HTTP wants them. The length follows in hex: 300 bytes end
    // in "-12c", and an empty file gives "cbf29ce484222325-0".
    return fmt::format("\"{:016x}-{:x}\"", hash, bytes.size());
}

bool AcceptsGzip(const httplib::Request& request)
{
    // A request without the header gives an empty string, so it gets the plain file.
    const std::string accepted = request.get_header_value("Accept-Encoding");
    return accepted.find("gzip") != std::string::npos;
}

/// A name the folder's listing may hold: no folders, no hidden files, nothing but the page's.
bool IsPlainName(std::string_view name)
{
    // The route's pattern lets a leading dot through, so "." and ".." are stopped here.
    if (name.empty() || name.front() == '.')
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace

WebPageRoutes::WebPageRoutes(std::filesystem::path servedFolder)
    : folder(std::move(servedFolder))
{
}

WebPageRoutes::~WebPageRoutes() = default;

std::filesystem::path WebPageRoutes::FolderFor(const ServerOptions& options)
{
    if (!options.webDir.empty())
        return options.webDir;
    // A build tree's bin/ sits in build/<preset>/; the web preset's page is in build/web/web.
    const std::filesystem::path bin = ShippedFiles::ExecutableDir();
    // With an empty path the candidates below would become relative and be looked up in the
    // working directory.
    if (bin.empty())
        return {};
    std::error_code error;
    // For build/release/bin this tries build/release/web, then build/web/web; the first that holds
    // the page wins. The error code keeps a missing folder from throwing.
    for (const std::filesystem::path& candidate :
        {bin.parent_path() / "web", bin.parent_path().parent_path() / "web" / "web"}) {
        if (std::filesystem::is_regular_file(candidate / kPageFile, error))
            return candidate;
    }
    return {};
}

std::string_view WebPageRoutes::ContentType(std::string_view name)
{
    for (const auto& [extension, type] : kTypes) {
        // The name must be longer than the extension, so ".js" alone has no type.
        // "songquiz.html.gz" matches nothing either, which keeps the compressed files from being
        // asked for by their own name.
        if (name.size() > extension.size() && name.ends_with(extension))
            return type;
    }
    return {};
}

std::shared_ptr<const WebPageRoutes::Cached> WebPageRoutes::Load(const std::string& name, bool compressed)
{
    if (!IsPlainName(name) || ContentType(name).empty())
        return nullptr;
    const std::filesystem::path file = folder / (compressed ? name + ".gz" : name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return nullptr;
    // Time and size are taken before the read. If the file is replaced in between, the entry
    // carries the old stamp and the next request reads it again.
    const auto modified = std::filesystem::last_write_time(file, error);
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return nullptr;
    // The name on disk is the key, so "a.js" and "a.js.gz" are separate entries.
    const std::string key = file.filename().string();
    {
        std::lock_guard lock(mutex);
        if (const auto found = cache.find(key);
            found != cache.end() && found->second->modified == modified && found->second->size == size)
            return found->second;
    }
    // Read without the lock, so a large file does not hold up other requests. Two requests may
    // both read the same file; the later one's entry stays.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    auto cached = std::make_shared<Cached>();
    cached->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    cached->modified = modified;
    cached->size = size;
    // The tag is the uncompressed file's, so both forms of one file share it.
    if (compressed) {
        // This call locks the mutex itself, which is not recursive, so no lock may be held here. A
        // .gz without its plain file is not served.
        std::shared_ptr<const Cached> plain = Load(name, false);
        if (!plain)
            return nullptr;
        cached->etag = plain->etag;
    } else {
        cached->etag = ContentTag(cached->bytes);
    }
    std::lock_guard lock(mutex);
    cache[key] = cached;
    return cached;
}

Result<void> WebPageRoutes::Register(httplib::Server& server, ServerContext&)
{
    // The handlers keep this pointer, so the object must outlive the server's use of them.
    const auto serve = [this](const std::string& name, const httplib::Request& request, httplib::Response& response) {
        const bool gzip = AcceptsGzip(request);
        std::shared_ptr<const Cached> file = gzip ? Load(name, true) : nullptr;
        const bool compressed = file != nullptr;
        if (!file)
            file = Load(name, false);
        if (!file) {
            response.status = 404;
            response.set_content("not found\n", "text/plain; charset=utf-8");
            return;
        }
        // The game runs threads on shared memory, which a browser allows only to an isolated page.
        response.set_header("Cross-Origin-Opener-Policy", "same-origin");
        response.set_header("Cross-Origin-Embedder-Policy", "require-corp");
        response.set_header("Cross-Origin-Resource-Policy", "same-origin");
        // Asked again each time, answered by the tag: a new build is seen at once, an old one costs a 304.
        response.set_header("Cache-Control", "no-cache");
        response.set_header("ETag", file->etag);
        // Both forms share one address and one tag, so a cache must keep them apart by the
        // request's Accept-Encoding.
        response.set_header("Vary", "Accept-Encoding");
        if (request.get_header_value("If-None-Match") == file->etag) {
            response.status = 304;
            return;
        }
        if (!compressed) {
            response.set_content(file->bytes, std::string(ContentType(name)));
            return;
        }
        // Sent as a sized stream: a body set whole would be compressed once more by the
        // server library for a text type.
        response.set_header("Content-Encoding", "gzip");
        // The provider's copy of the shared pointer keeps the bytes alive while they are sent,
        // even if Load replaces the entry meanwhile.
        response.set_content_provider(file->bytes.size(), std::string(ContentType(name)),
            [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(file->bytes.data() + offset, length);
            });
    };
    server.Get(std::string(kPagePath), [serve](const httplib::Request& request, httplib::Response& response) {
        serve(std::string(kPageFile), request, response);
    });
    server.Get(std::string(kPagePath) + "/", [serve](const httplib::Request& request, httplib::Response& response) {
        serve(std::string(kPageFile), request, response);
    });
    server.Get(std::string(kPagePath) + R"(/([A-Za-z0-9._-]+))",
        [serve](const httplib::Request& request, httplib::Response& response) {
            serve(request.matches[1], request, response);
        });
    Log::Info("songquiz-server: the web game at {} from {}", kPagePath, folder.string());
    return {};
}
