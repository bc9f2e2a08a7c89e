#include "engine/backend/web/browser_platform_bridge.h"

#include "engine/core/log.h"

#include <emscripten.h>

#include <string>

void BrowserPlatformBridge::ShowCommentPrompt()
{
    Log::Info("platform: the rating prompt has no page counterpart");
}

void BrowserPlatformBridge::OpenWebView(std::string_view url, std::string_view title)
{
    // Only web addresses: a javascript: or data: address from a config must not run in the page.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        Log::Warning("platform: not opening \"{}\": only http and https addresses open", url);
        return;
    }
    Log::Info("platform: opening {} ({})", url, title);
    const std::string address(url);
    // Waits for the page's thread, which reads the address before this returns.
    MAIN_THREAD_EM_ASM({ window.open(UTF8ToString($0), "_blank", "noopener"); }, address.c_str());
}
