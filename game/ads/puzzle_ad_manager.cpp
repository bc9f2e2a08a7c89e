/*
 * Turns a feature's request for a full-screen ad into a readiness check, a listener and a show
 * through AdManager. The listener's close, dismiss and error handlers share one flag, so a request
 * ends once whichever of them comes first. Refused reward requests are counted to choose the
 * toast.
 */
#include "game/ads/puzzle_ad_manager.h"

#include "engine/core/log.h"
#include "game/ads/ad_listeners.h"
#include "game/ads/ad_manager.h"

#include <memory>

namespace {

/// Runs the first of the handlers it hands out that is called, and only that one, once.
class FirstEnd {
public:
    [[nodiscard]] TTListenerParams1 With(std::function<void()> action) const
    {
        return [ended = ended, action = std::move(action)](std::string_view) {
            // The flag is shared by all handlers from one FirstEnd and lives on in them after it
            // is gone. It is set before the action runs, so a handler called from inside the
            // action does nothing.
            if (*ended)
                return;
            *ended = true;
            if (action)
                action();
        };
    }
    [[nodiscard]] TTListenerParams2 WithMessage(std::function<void()> action) const
    {
        return [handler = With(std::move(action))](std::string_view codeID, std::string_view) { handler(codeID); };
    }

private:
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
};

} // namespace

PuzzleADManager::PuzzleADManager(Services services)
    : services(std::move(services))
{
}

bool PuzzleADManager::ShowRewardVideo(
    std::string_view position, std::function<void()> callback, std::function<void()> notRewarded)
{
    if (!services.ads.canShowRewardAd(true)) {
        ++failedShowCount;
        const int restartFrom = services.rewardADTipsCount ? services.rewardADTipsCount() : 5;
        // With a limit of 5, refusals one to four name the network or the unready video, and the
        // fifth and later ones suggest a restart, online or not.
        if (failedShowCount < restartFrom) {
            const bool online = services.internetReachable && services.internetReachable();
            Tip(online ? kNotReadyToast : kNoNetworkToast);
        } else {
            Tip(kRestartToast);
        }
        return false;
    }
    // The run of refusals ends as soon as a video is ready, before it is known how the show will
    // end.
    failedShowCount = 0;
    auto listener = std::make_shared<AdShowListener>();
    const FirstEnd end;
    // The handler holds the shared counter and not `this`, so it still works after this object is
    // gone.
    listener->onCloseListener = end.With([granted = rewardsGranted, callback = std::move(callback)] {
        ++*granted;
        if (callback)
            callback();
    });
    if (notRewarded) {
        // Without notRewarded these handlers stay unset, and the caller hears nothing of a video
        // that ends unrewarded.
        listener->onDissmissListener = end.With(notRewarded);
        listener->onErrorListener = end.WithMessage(std::move(notRewarded));
    }
    services.ads.ShowRewardBasedVideoWithKey(std::move(listener), position);
    return true;
}

bool PuzzleADManager::ShowInterstitialVideo(std::string_view position, std::function<void()> callback)
{
    if (!services.ads.canShowInterstitialAd())
        return false;
    auto listener = std::make_shared<AdShowListener>();
    const FirstEnd end;
    // Each handler gets the same callback, copied twice and moved last; the shared flag lets just
    // one run it.
    listener->onCloseListener = end.With(callback);
    listener->onDissmissListener = end.With(callback);
    listener->onErrorListener = end.WithMessage(std::move(callback));
    services.ads.ShowInterstitialWithKey(std::move(listener), position);
    return true;
}

void PuzzleADManager::Tip(std::string_view text) const
{
    // Without a toast function the text goes to the log.
    if (services.toast)
        services.toast(text);
    else
        Log::Info("{}", text);
}
