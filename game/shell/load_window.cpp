/*
 * Switches the banner off on showing and on again on hiding; event data is ignored.
 */
#include "game/shell/load_window.h"

void LoadWindow::OnShow()
{
    if (banner.HideBanner)
        banner.HideBanner();
}

void LoadWindow::OnShow(const UIEventData& data)
{
    (void)data;
    OnShow();
}

void LoadWindow::OnHide()
{
    if (banner.ShowBanner)
        banner.ShowBanner();
}
