/*
 * Logs each ad load or show event and then forwards it to the handler the caller has set, if there
 * is one. The methods are const and keep no state, so they neither check the order of events nor
 * drop repeats. Events that carry only an id go through Call, while the two onError methods also
 * pass a message and test their handler themselves.
 */
#include "game/ads/ad_listeners.h"

#include "engine/core/log.h"

namespace {

// Calling an empty std::function throws, so this test is what makes a handler optional.
void Call(const TTListenerParams1& handler, std::string_view codeID)
{
    if (handler)
        handler(codeID);
}

} // namespace

void AdLoadListener::onSuccess(std::string_view codeID) const
{
    Log::Info("AdLoadListener onSuccess codeID:{}", codeID);
    Call(onSuccessListener, codeID);
}

void AdLoadListener::onError(std::string_view codeID, std::string_view message) const
{
    Log::Info("AdLoadListener onError codeID:{}, message:{}", codeID, message);
    if (onErrorListener)
        onErrorListener(codeID, message);
}

void AdShowListener::onAdClicked(std::string_view codeID) const
{
    Log::Info("AdShowListener onAdClicked {0} codeID:{1}", "onAdClicked", codeID);
    Call(onAdClickedListener, codeID);
}

void AdShowListener::onAdShow(std::string_view codeID) const
{
    Log::Info("AdShowListener onAdShow {0} codeID:{1}", "onAdShow", codeID);
    Call(onAdShowListener, codeID);
}

void AdShowListener::onDissmiss(std::string_view codeID) const
{
    Log::Info("AdShowListener onDissmiss {0} codeID:{1}", "onDissmiss", codeID);
    Call(onDissmissListener, codeID);
}

void AdShowListener::onError(std::string_view codeID, std::string_view message) const
{
    Log::Info("AdShowListener onError {0} codeID:{1}, message:{2}", "onError", codeID, message);
    if (onErrorListener)
        onErrorListener(codeID, message);
}

void AdShowListener::onComplete(std::string_view codeID) const
{
    Log::Info("AdShowListener onComplete {0} codeID:{1}", "onComplete", codeID);
    Call(onCompleteListener, codeID);
}

// AdManager may have wrapped this handler and the dismiss one, in which case a preload follows the
// caller's own code.
void AdShowListener::onClose(std::string_view codeID) const
{
    Log::Info("AdShowListener onClose {0} codeID:{1}", "onClose", codeID);
    Call(onCloseListener, codeID);
}
