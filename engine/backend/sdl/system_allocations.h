#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

/// While it lives, the leak checker of sanitizer builds ignores what this thread allocates.
/// The display and sound libraries SDL loads keep a few allocations for the whole process
/// (the message bus connection, the GL driver's tables) and drop the last pointer to them when
/// SDL unloads them, which the checker would report as our leaks. Only the calls into those
/// libraries run inside one; in other builds it does nothing.
class [[nodiscard]] SystemAllocationsScope {
public:
    SystemAllocationsScope()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~SystemAllocationsScope()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    SystemAllocationsScope(const SystemAllocationsScope&) = delete;
    SystemAllocationsScope& operator=(const SystemAllocationsScope&) = delete;
};
