#pragma once

#include "engine/core/subscription.h"

#include <functional>
#include <memory>

class MainThreadDispatcher;

/// Hears that the app came back to the foreground. It may be told so on any thread: it only
/// logs and hands the splash request to the main thread.
class SplashApplicationStateListener {
public:
    SplashApplicationStateListener(MainThreadDispatcher& dispatcher, std::function<void()> showSplash);

    void onForeground();

private:
    MainThreadDispatcher& dispatcher;
    std::function<void()> showSplash;
};

/// Asks for a splash ad each time the app returns to the foreground, once a state listener
/// is set: the window's focus coming back after it was lost counts as a return.
class ReenterAd {
public:
    /// How the app's focus changes are heard: subscribes a listener (true: focus gained).
    using FocusChanges = std::function<Subscription(std::function<void(bool hasFocus)>)>;

    explicit ReenterAd(FocusChanges focusChanges);

    [[nodiscard]] SplashApplicationStateListener* StateListener() const { return stateListener.get(); }
    /// Replaces the listener; the first one set also starts listening to focus changes.
    void SetStateListener(std::unique_ptr<SplashApplicationStateListener> listener);

private:
    void OnFocusChanged(bool hasFocus);

    FocusChanges focusChanges;
    std::unique_ptr<SplashApplicationStateListener> stateListener;
    bool inBackground = false;
    Subscription focus; // last: its listener reads the fields above
};
