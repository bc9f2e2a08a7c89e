/*
 * Mounts a folder on IndexedDB and writes it back, each sync ending in an exported function that
 * the page's script calls. A flush request from any thread is brought to the main runtime thread,
 * where flushing and flushAgain keep one write-back running at a time. The counters are atomic
 * because PersistentFlushes reads them without going through that thread.
 */
#include "engine/backend/web/persistent_folder.h"

#include "engine/core/log.h"

#include <emscripten.h>
#include <emscripten/threading.h>

#include <atomic>

namespace {

std::function<void()>& ReadyCallback()
{
    static std::function<void()> callback;
    return callback;
}

// Only touched on the main thread, where the file system and its flushes live.
bool flushing = false;
bool flushAgain = false;
std::atomic<int> started {0};
std::atomic<int> finished {0};
std::atomic<int> failed {0};

void StartFlush();

void FlushOnMainThread()
{
    if (flushing) {
        flushAgain = true;
        return;
    }
    StartFlush();
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void songquiz_persistent_ready(int failedToLoad)
{
    if (failedToLoad)
        Log::Warning("storage: the saved game could not be read from the browser's storage; starting afresh");
    // A failed load still calls ready, so the game starts either way; an empty callback is
    // skipped.
    if (std::function<void()> ready = std::move(ReadyCallback()))
        ready();
}

EMSCRIPTEN_KEEPALIVE void songquiz_persistent_flushed(int failedToWrite)
{
    flushing = false;
    // Counts failed flushes too, so failed is a part of finished.
    finished.fetch_add(1);
    if (failedToWrite) {
        failed.fetch_add(1);
        Log::Error("storage: the browser's storage refused the saved game");
    }
    // Three requests during one flush set this once and cause one more flush. Clearing it first
    // lets requests made during that flush count anew.
    if (flushAgain) {
        flushAgain = false;
        StartFlush();
    }
}

} // extern "C"

namespace {

void StartFlush()
{
    flushing = true;
    started.fetch_add(1);
    EM_ASM({
        FS.syncfs(
            false, function(error) { Module._songquiz_persistent_flushed(error ? 1 : 0); });
    });
}

} // namespace

void MountPersistentFolder(const std::string& path, std::function<void()> ready)
{
    ReadyCallback() = std::move(ready);
    EM_ASM(
        {
            var path = UTF8ToString($0);
            FS.mkdirTree(path);
            FS.mount(IDBFS, {}, path);
            FS.syncfs(
                true, function(error) { Module._songquiz_persistent_ready(error ? 1 : 0); });
        },
        path.c_str());
}

void FlushPersistentFolders()
{
    if (emscripten_is_main_runtime_thread())
        FlushOnMainThread();
    else
        emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_V, &FlushOnMainThread);
}

PersistentFlushCounts PersistentFlushes()
{
    return {started.load(), finished.load(), failed.load()};
}
