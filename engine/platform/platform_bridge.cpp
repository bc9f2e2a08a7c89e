/*
 * Carries out the phone-side calls on a desktop and counts the recorded ones for tests. A page
 * request is filtered by its scheme, handed to a separate opener process and waited for on a
 * detached thread, so the calling frame goes on.
 */
#include "engine/platform/platform_bridge.h"

#include "engine/core/log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

extern char** environ;

namespace {

bool IsWebAddress(std::string_view url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}

} // namespace

void DesktopPlatformBridge::ShowCommentPrompt() { Log::Info("rating prompt requested (no store on this platform)"); }

void DesktopPlatformBridge::OpenWebView(std::string_view url, std::string_view title)
{
    if (!IsWebAddress(url)) {
        Log::Warning("not opening \"{}\" ({}): only http and https pages are opened", url, title);
        return;
    }
    // The address goes to the opener as one argument, never through a shell.
    std::string program = "xdg-open";
    std::string address(url);
    // posix_spawnp wants writable strings and a closing null pointer, hence the local copies
    // instead of the view.
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        Log::Warning("cannot open {} ({}): no xdg-open", url, title);
        return;
    }
    Log::Info("opened {} ({})", url, title);
    // Reap it when it is done, without holding up the frame.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
}

int RecordingPlatformBridge::CountOf(std::string_view name) const
{
    // Takes the mutex that Record holds while appending, since a growing vector may move its
    // elements during the count.
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.name == name; }));
}
