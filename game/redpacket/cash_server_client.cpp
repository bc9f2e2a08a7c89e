/*
 * Carries the red-packet requests out and their replies back in. Post joins the base URL with a
 * record's path and gives its JSON to the transport, which buffers the replies until Step takes
 * one in a frame. Dispatch then sorts that reply: text for the player goes to the owner's toast,
 * anything else is parsed, turned into a record and given to the handler stored under its type.
 * Init has to run for the frame loop to drive Step.
 */
#include "game/redpacket/cash_server_client.h"

#include "engine/core/json_reading.h"
#include "engine/core/log.h"

#include <exception>

namespace {

/// Bytes taken by the first `characters` characters of UTF-8 text (all of it when shorter).
std::size_t BytesOfCharacters(std::string_view text, std::size_t characters)
{
    // Byte offset reached so far. For "TIPS：ok" and 5 characters it passes four one-byte letters
    // and the three-byte "：", giving 7.
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < characters; ++seen) {
        ++at;
        // Bytes of the form 10xxxxxx continue the character before them, so they are skipped
        // without being counted. The size test stops text cut off inside a character from being
        // read past its end.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return at;
}

} // namespace

CashServerClient::CashServerClient(Services services, Identity identity)
    : loop(services.loop)
    , transport(services.http,
          MessageTransport::Options {
              .name = "cash server",
              .gamePackage = std::move(identity.gamePackage),
              .deviceUdid = std::move(identity.deviceUdid),
              .logSend = true,
              .reportErrors = true,
              .hookMode = MessageTransport::ErrorHookMode::Chain,
              .failed = [this](const std::string& type) {
                  // Read when a failure happens, not when the client is built, so a listener set
                  // later is still the one told.
                  if (exchangeEnded)
                      exchangeEnded(type);
              },
          })
{
}

void CashServerClient::Init()
{
    transport.Init();
    // A second Init must not add a second step, or two replies would be handled in one frame.
    if (!started)
        step = loop.AddStep(FrameOrder::kGame, [this] { Step(); });
    started = true;
}

void CashServerClient::SetUrl(std::string_view baseUrl)
{
    // "host/api//" becomes "host/api"; Post puts back the single "/" between it and the path.
    while (!baseUrl.empty() && baseUrl.back() == '/')
        baseUrl.remove_suffix(1);
    url = std::string(baseUrl);
}

void CashServerClient::Post(const CGBase& request, std::string_view replyType, int timeoutMilliseconds)
{
    constexpr std::string_view kLoginPath = "login/v2";
    // The login is left out of this test because sendLogin comes back through Post and would call
    // itself without end. The login is only sent first: the request follows at once without
    // waiting for its reply.
    if (request.path != kLoginPath && owner.loggedIn && !owner.loggedIn() && owner.sendLogin)
        owner.sendLogin();
    Log::Info("向服务器发送{}", request.path);
    transport.SendMessage(url + "/" + request.path, replyType, JsonReading::Dump(request.ToJson()), timeoutMilliseconds);
}

void CashServerClient::SetHandler(std::string_view replyType, Handler handler)
{
    handlers.insert_or_assign(std::string(replyType), std::move(handler));
}

std::optional<std::string> CashServerClient::TipsText(std::string_view body)
{
    if (!body.starts_with(kTipsMarker))
        return std::nullopt;
    // The marker and the one character after it (":" or "：") are not shown.
    return std::string(body.substr(BytesOfCharacters(body, kTipsMarker.size() + 1)));
}

void CashServerClient::Step()
{
    if (!transport.HasBufferedMessage())
        return;
    Dispatch(transport.GetBufferedMessage());
}

void CashServerClient::Dispatch(const Message& reply)
{
    if (logging) {
        Log::Info("收到服务器消息{}", reply.mType);
        Log::Info("收到服务器消息{}", reply.mPayload);
    }
    if (replyArrived)
        replyArrived(reply.mType);
    // Tested before parsing, since such a reply is plain text and not JSON. The listener hears of
    // the end even when there is nothing to show.
    if (const std::optional<std::string> tips = TipsText(reply.mPayload)) {
        if (!tips->empty() && owner.showTips)
            owner.showTips(*tips);
        if (exchangeEnded)
            exchangeEnded(reply.mType);
        return;
    }
    const auto fail = [&reply](std::string_view why) { Log::Error("捕获到消息错误,类型为:{}{}", reply.mType, why); };
    Result<nlohmann::json> parsed = JsonReading::Parse(reply.mPayload, "");
    if (!parsed)
        return fail(parsed.GetError().message);
    Result<std::unique_ptr<GCBase>> record = GCBase::Parse(reply.mType, *parsed);
    if (!record)
        return fail(record.GetError().message);
    // The entry stays in the map after use, so a later reply of the same type reaches the same
    // handler until another replaces it.
    const auto found = handlers.find(reply.mType);
    if (found == handlers.end() || !found->second)
        return;
    // A copy: the handler may send a request that registers a new one for its own type.
    const Handler handler = found->second;
    // A handler that throws a standard exception is logged here, so the exception does not travel
    // up into the frame loop.
    try {
        handler(**record);
    } catch (const std::exception& error) {
        fail(error.what());
    }
}
