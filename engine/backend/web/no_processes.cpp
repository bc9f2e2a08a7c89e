// A page cannot start programs. The desktop's bridge, still linked into the page, would ask for
// one to open a web page; here that request fails as it does on a system without the program,
// and the caller logs it. (The page itself opens addresses through BrowserPlatformBridge.)

#include <cerrno>
#include <spawn.h>

extern "C" int posix_spawnp(
    pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[], char* const[])
{
    return ENOSYS;
}
