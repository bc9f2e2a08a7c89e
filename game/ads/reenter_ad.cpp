#include "game/ads/reenter_ad.h"

#include "engine/core/dispatcher.h"
#include "engine/core/log.h"

SplashApplicationStateListener::SplashApplicationStateListener(
    MainThreadDispatcher& dispatcher, std::function<void()> showSplash)
    : dispatcher(dispatcher)
    , showSplash(std::move(showSplash))
{
}

void SplashApplicationStateListener::onForeground()
{
    Log::Info("SplashApplicationStateListener onForeground");
    dispatcher.Enqueue(showSplash);
}

ReenterAd::ReenterAd(FocusChanges focusChanges)
    : focusChanges(std::move(focusChanges))
{
}

void ReenterAd::SetStateListener(std::unique_ptr<SplashApplicationStateListener> listener)
{
    stateListener = std::move(listener);
    if (!focus.Active() && focusChanges)
        focus = focusChanges([this](bool hasFocus) { OnFocusChanged(hasFocus); });
}

void ReenterAd::OnFocusChanged(bool hasFocus)
{
    if (!hasFocus) {
        inBackground = true;
        return;
    }
    // Focus also arrives at start and when a window of our own closes; only a return from the
    // background is a re-entry.
    if (!inBackground)
        return;
    inBackground = false;
    if (stateListener)
        stateListener->onForeground();
}
