#pragma once

#include <functional>
#include <string>

/// A folder of the page's file system kept in the browser's IndexedDB, so the store and the
/// song cache outlive the tab. Mounting reads what an earlier visit left there, which the
/// browser does asynchronously: `ready` runs on the main thread once it is in place.
void MountPersistentFolder(const std::string& path, std::function<void()> ready);

/// Writes what changed in the mounted folders back to IndexedDB, from any thread. A flush
/// asked for while one is under way runs again when it ends, so the last write is never left
/// out; flushes asked for meanwhile are one.
void FlushPersistentFolders();

/// Flushes started and flushes finished so far (for the page's own checks).
struct PersistentFlushCounts {
    int started = 0;
    int finished = 0;
    int failed = 0;
};
[[nodiscard]] PersistentFlushCounts PersistentFlushes();
