#pragma once

#include <curl/curl.h>

/// The libcurl functions the HTTP client calls, found in the library the first time a transfer
/// needs them: a run that never goes online never loads libcurl nor the TLS and name-service
/// libraries it brings, and one that does pays for them then, on a worker, not at start.
struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_reset) easyReset = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_wakeup) multiWakeup = nullptr;

    /// The library, loaded and initialised by the first call from any thread; null when it
    /// cannot be loaded or lacks a function (logged once).
    [[nodiscard]] static const CurlLibrary* Get();
    /// Whether a call to Get() has loaded it, for tests and start-up checks.
    [[nodiscard]] static bool Loaded();
};
