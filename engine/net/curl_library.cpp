/*
 * Opens libcurl at run time and fills a table of its function pointers, so callers reach the
 * library through the table. The first Get() runs Load(), which looks up the functions by name,
 * initialises the library and only then sets the loaded flag. The outcome, table or null, is kept
 * for the rest of the run, so a failed load is not tried again.
 */
#include "engine/net/curl_library.h"

#include "engine/core/log.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

// The name the library is installed under for programs linked with it.
constexpr const char* kLibraryName = "libcurl.so.4";

std::atomic<bool> loaded {false};

template <typename Function>
bool Find(void* library, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(dlsym(library, name));
    if (!into)
        Log::Error("http: {} has no {}", kLibraryName, name);
    return into != nullptr;
}

const CurlLibrary* Load()
{
    // RTLD_NOW makes unresolved symbols fail here rather than at some later call in mid-transfer;
    // RTLD_LOCAL keeps the library's symbols out of the lookups of others.
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        Log::Error("http: cannot load {}: {}", kLibraryName, reason ? reason : "unknown error");
        return nullptr;
    }
    // Kept loaded for the rest of the run: handles and callbacks may live until exit.
    static CurlLibrary curl;
    // The chain stops at the first missing function, so just that one is logged and the entries
    // after it stay null.
    const bool complete = Find(library, "curl_global_init", curl.globalInit)
        && Find(library, "curl_easy_init", curl.easyInit) && Find(library, "curl_easy_cleanup", curl.easyCleanup)
        && Find(library, "curl_easy_reset", curl.easyReset) && Find(library, "curl_easy_setopt", curl.easySetopt)
        && Find(library, "curl_easy_getinfo", curl.easyGetinfo) && Find(library, "curl_easy_perform", curl.easyPerform)
        && Find(library, "curl_easy_strerror", curl.easyStrerror)
        && Find(library, "curl_slist_append", curl.slistAppend)
        && Find(library, "curl_slist_free_all", curl.slistFreeAll) && Find(library, "curl_multi_init", curl.multiInit)
        && Find(library, "curl_multi_cleanup", curl.multiCleanup)
        && Find(library, "curl_multi_add_handle", curl.multiAddHandle)
        && Find(library, "curl_multi_remove_handle", curl.multiRemoveHandle)
        && Find(library, "curl_multi_perform", curl.multiPerform)
        && Find(library, "curl_multi_info_read", curl.multiInfoRead)
        && Find(library, "curl_multi_poll", curl.multiPoll) && Find(library, "curl_multi_wakeup", curl.multiWakeup);
    if (!complete)
        return nullptr;
    if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        Log::Error("http: libcurl could not be initialised");
        return nullptr;
    }
    // Set last, so Loaded() stays false after any failed step.
    loaded = true;
    return &curl;
}

} // namespace

const CurlLibrary* CurlLibrary::Get()
{
    static const CurlLibrary* const library = Load(); // thread-safe, once
    return library;
}

bool CurlLibrary::Loaded() { return loaded.load(); }
