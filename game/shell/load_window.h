#pragma once

#include "game/shell/window_base.h"

#include <functional>

/// What the login overlay asks of the ads: the banner goes while the overlay is up and comes
/// back when it goes. Empty until the ads are wired in; an empty action is skipped.
struct BannerSwitch {
    std::function<void()> HideBanner;
    std::function<void()> ShowBanner;
};

/// The overlay shown while a login is in progress ("Prefabs/UI/Window/LoadWindow"), shown and
/// hidden at once by the window manager; it hides the banner ad while it is up.
class LoadWindow final : public WindowBase {
public:
    /// banner is read on every showing, so actions filled in later take effect; it outlives
    /// the window.
    explicit LoadWindow(const BannerSwitch& banner)
        : banner(banner)
    {
    }

    void OnShow() override;
    void OnShow(const UIEventData& data) override;
    void OnHide() override;

private:
    const BannerSwitch& banner;
};
