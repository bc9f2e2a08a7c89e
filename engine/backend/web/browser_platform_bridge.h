#pragma once

#include "engine/platform/platform_bridge.h"

/// The page's side of the game: no phone identifiers (the game keeps its own device id in the
/// store), the rating prompt logged, web pages opened in a new tab of the browser.
class BrowserPlatformBridge final : public PlatformBridge {
public:
    [[nodiscard]] std::string GetAndroidID() override { return {}; }
    [[nodiscard]] std::string GetIMEI() override { return {}; }
    [[nodiscard]] std::string GetOAID() override { return {}; }
    void ShowCommentPrompt() override;
    void OpenWebView(std::string_view url, std::string_view title) override;
    void AVAudioSession(bool) override { }
};
