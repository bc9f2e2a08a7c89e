#pragma once

#include <functional>
#include <string>
#include <string_view>

/// Callback shapes of the ad listeners: one taking the placement or unit id, one taking the id
/// and a message.
using TTListenerParams1 = std::function<void(std::string_view codeID)>;
using TTListenerParams2 = std::function<void(std::string_view codeID, std::string_view message)>;

/// What a caller wants to hear of one load request; each handler is optional. Every event is
/// logged whether or not a handler is set.
class AdLoadListener {
public:
    void onSuccess(std::string_view codeID) const;
    void onError(std::string_view codeID, std::string_view message) const;

    TTListenerParams1 onSuccessListener;
    TTListenerParams2 onErrorListener;
};

/// What a caller wants to hear of one show request; each handler is optional. A rewarded
/// video's reward belongs in the close handler: it runs only after a rewarded close, an
/// unrewarded one reaches the dismiss handler. Every event is logged whether or not a handler
/// is set.
class AdShowListener {
public:
    void onAdClicked(std::string_view codeID) const;
    void onAdShow(std::string_view codeID) const;
    void onDissmiss(std::string_view codeID) const;
    void onError(std::string_view codeID, std::string_view message) const;
    void onComplete(std::string_view codeID) const;
    void onClose(std::string_view codeID) const;

    TTListenerParams1 onAdClickedListener;
    TTListenerParams1 onAdShowListener;
    TTListenerParams1 onDissmissListener;
    TTListenerParams2 onErrorListener;
    TTListenerParams1 onCompleteListener;
    TTListenerParams1 onCloseListener;
};
