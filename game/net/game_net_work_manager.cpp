/*
 * Sends request records to the game server and routes the replies back by type name. A request
 * goes out through the transport, whose queued replies Step takes one per frame; Dispatch checks
 * each and calls its handlers. Failures take another path: the transport's hook calls
 * ErrorCallBack, which counts them until the next reply resets the count. Not-found answers also
 * reach a separate set of handlers, which receive the request instead of a reply.
 */
#include "game/net/game_net_work_manager.h"

#include "engine/core/json_reading.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "game/net/game_server_records.h"

#include <algorithm>
#include <exception>

GameNetWorkManager::GameNetWorkManager(Services services, Identity identity)
    : random(services.random)
    , transport(services.http,
          MessageTransport::Options {
              .name = "game server",
              .gamePackage = std::move(identity.gamePackage),
              .deviceUdid = std::move(identity.deviceUdid),
              .logSend = false,
              .reportErrors = true,
              .hookMode = MessageTransport::ErrorHookMode::Replace,
              .notFound = [this](const std::string& type, const std::string& payload) { NotFound(type, payload); },
          })
{
    transport.Init();
    transport.SetErrorHook([this] { ErrorCallBack(); });
    // The transport's callbacks and this step all capture this, which is why the object can be
    // neither copied nor assigned. The step handle is the last member declared, so it is destroyed
    // first, while the transport and handler lists still exist.
    step = services.loop.AddStep(FrameOrder::kGame, [this] { Step(); });
}

GameNetWorkManager::~GameNetWorkManager()
{
}

void GameNetWorkManager::SendMessage(std::unique_ptr<CGData> request)
{
    if (!request)
        return;
    const std::string payload = JsonReading::Dump(request->ToJson());
    const std::string replyType = ReplyTypeName(request->TypeName());
    // Noted before the send, so that a failure reported from within the send already finds the
    // name in the list and clears it.
    message.push_back(replyType);
    // The base URL and path are joined as they are, with no separator added between them.
    transport.SendMessage(url + ReplyPath(replyType), replyType, payload, kTimeoutMilliseconds);
}

void GameNetWorkManager::SetUrl(std::string_view baseUrl) { url = std::string(baseUrl); }

void GameNetWorkManager::SetUrl(const std::vector<std::string>& urls)
{
    if (urls.empty())
        return;
    // The upper bound has to be exclusive, as an index equal to the size would be past the end.
    // The pick is made once and holds for later requests until a URL is set again.
    url = urls[static_cast<std::size_t>(random.Range(0, static_cast<int>(urls.size())))];
}

Subscription GameNetWorkManager::AddHandler(std::string_view replyTypeName, Handler handler)
{
    return Add(handlers, replyTypeName, std::move(handler));
}

Subscription GameNetWorkManager::AddNotFoundHandler(std::string_view replyTypeName, Handler handler)
{
    return Add(notFoundHandlers, replyTypeName, std::move(handler));
}

Subscription GameNetWorkManager::Add(Handlers& into, std::string_view replyTypeName, Handler handler)
{
    auto found = into.find(replyTypeName);
    // A type's list is created with its first handler and stays in the map after its handlers are
    // gone, so lookups must also check for an empty list.
    if (found == into.end())
        found = into.emplace(std::string(replyTypeName), std::make_unique<ListenerList<Handler>>()).first;
    return found->second->Add(std::move(handler));
}

void GameNetWorkManager::NotFound(const std::string& type, const std::string& payload)
{
    const auto found = notFoundHandlers.find(type);
    if (found == notFoundHandlers.end() || found->second->Size() == 0)
        return;
    // The payload is the request as it was sent, so handlers can read from it what they had asked
    // for.
    Result<nlohmann::json> request = JsonReading::Parse(payload, type);
    if (!request)
        return;
    try {
        found->second->Notify(*request);
    } catch (const std::exception& error) {
        Log::Error("Error Null{}: {}", type, error.what());
    }
}

void GameNetWorkManager::RemoveHandler(std::string_view replyTypeName)
{
    // Cleared rather than erased: the list may be in the middle of calling its handlers.
    if (const auto found = handlers.find(replyTypeName); found != handlers.end())
        found->second->Clear();
}

void GameNetWorkManager::ErrorCallBack()
{
    // One failure empties the whole list, including the names of other requests still under way. A
    // reply that arrives for one of those is still dispatched, as Dispatch does not require its
    // name to be listed.
    message.clear();
    ++failures;
    lastFailureStatus = transport.LastFailure().httpStatus;
    failed.Notify(failures);
}

void GameNetWorkManager::Step()
{
    if (!transport.HasBufferedMessage())
        return;
    if (failures > 0) {
        // Reset before the listeners run, so one that asks for ConsecutiveFailures gets 0.
        // Whatever reply is queued counts as recovery, even one that Dispatch then drops.
        failures = 0;
        recovered.Notify();
    }
    Dispatch(transport.GetBufferedMessage());
}

void GameNetWorkManager::Dispatch(const Message& reply)
{
    // Searched in the raw text ahead of parsing, because such a reply need not be JSON and would
    // otherwise be logged as an error.
    if (reply.mPayload.find(RESPONSE_TIP) != std::string::npos)
        return;
    Result<nlohmann::json> parsed = JsonReading::Parse(reply.mPayload, "");
    if (!parsed) {
        Log::Error("Error Null{}: the reply is not JSON ({})", reply.mType, parsed.GetError().message);
        return;
    }
    const nlohmann::json& body = *parsed;
    // The record serves only as a check of the reply's shape and is discarded; the handlers
    // receive the parsed JSON itself.
    if (Result<std::unique_ptr<GCData>> record = ReplyRecords::Parse(reply.mType, body); !record) {
        Log::Error("Error Null{}: {}", reply.mType, record.GetError().message);
        return;
    }
    const auto found = handlers.find(reply.mType);
    if (found == handlers.end() || found->second->Size() == 0)
        return;
    // Removes a single entry: with two requests of one type awaited, the first reply leaves the
    // other name listed. It happens before the handlers run, so a request they send adds its own
    // entry afterwards.
    if (const auto awaited = std::find(message.begin(), message.end(), reply.mType); awaited != message.end())
        message.erase(awaited);
    // A handler that throws, for instance on a JSON field of an unexpected type, ends in a log
    // line instead of breaking the frame step.
    try {
        found->second->Notify(body);
    } catch (const std::exception& error) {
        Log::Error("Error Null{}: {}", reply.mType, error.what());
    }
}
