/*
 * Runs the red-packet flow between the cash server, the popups and the game's listener. Init picks
 * the server and logs in; the login reply supplies the player id, under which the balance is
 * stored. CheckRedPacket then asks for a packet once the interval allows, and opening one leads
 * through RequestCredit to CashHandler, which stores the new balance before the credited popup
 * reads it. Balances are held as whole fen in memory but as yuan in the store. The popups are
 * optional: without screens the requests still work and the display methods return early.
 */
#include "game/redpacket/red_envelope_manager.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/settings.h"
#include "engine/net/http_client.h"
#include "engine/platform/platform_bridge.h"
#include "engine/storage/key_value_store.h"
#include "game/config/app_config.h"
#include "game/redpacket/red_envelope_screens.h"
#include "game/redpacket/red_packet_texts.h"
#include "game/redpacket/withdrawal_screens.h"
#include "game/redpacket/red_packet_listener.h"
#include "game/shell/tips_manager.h"
#include "game/util/game_utils.h"
#include "game/util/money.h"

#include <fmt/format.h>

#include <charconv>
#include <climits>
#include <cmath>

namespace {

// Seconds used when the config gives 0, which would otherwise let CheckRedPacket send requests
// with no pause between them.
constexpr float kFirstIntervalWhenZero = 15;
// Where the balance sits in the credited popup and in the balance view.
constexpr Vec2 kCreditedBalancePosition {0, 14};
constexpr Vec2 kBalanceViewPosition {0, -60};
// Overseas, the balance line sits higher in the credited popup and lower in the balance view.
constexpr Vec2 kAbroadCreditedBalancePosition {0, 60};
constexpr Vec2 kAbroadBalanceViewPosition {0, -20};
// About 0.71, used by RefreshHaveOpenCashTip while the balance is below the withdrawal limit.
constexpr float kDimmedCashButton = 180.0F / 255.0F;



float FirstInterval(const RedPacketConfig& config)
{
    return config.firstRedPacketInterval == 0 ? kFirstIntervalWhenZero : config.firstRedPacketInterval;
}

} // namespace

// The lambdas write this->services because the parameter has the same name as the member and is
// gone once the constructor returns. They also hold this, so the manager must outlive its client's
// use of them.
RedEnvelopeManager::RedEnvelopeManager(Services services)
    : services(services)
    , client(CashServerClient::Services {services.http, services.loop},
          CashServerClient::Identity {
              [this] { return GetFakerPackName(); },
              [this] { return GameUtils::GetUDID(this->services.store, this->services.wall, this->services.random); },
          })
{
    // Any nonzero player id counts as logged in. LoginHandler stores only positive ones, so a
    // refused login leaves the client sending a login before its next request.
    client.SetOwner(CashServerClient::Owner {
        [this] { return playerId != 0; },
        [this] { SendLoginMsg(); },
        [this](std::string_view text) { Toast(text); },
    });
    if (auto layer = RedEnvelopeScreens::Create(services.templates, services.layer, services.tweens, services.routines))
        screens = std::move(layer.Value());
    else
        Log::Error("red packets: {}", layer.GetError().message);
    // Built hidden; RefreshShowState(true) brings the layer up.
    if (screens) {
        screens->SetLayerVisible(false);
        screens->SetActions(RedEnvelopeScreens::Actions {
            [this] { GetADHandler(); },
            [this] { GetCashHandler(); },
            [this] { OpenHandler(); },
            [this] { CloseRedEnvelope(); },
            [this] { OpenCashTips(); },
            [this] { OpenCashRecord(); },
        });
        BuildWithdrawals();
    }
    const std::string language = services.settings.Get("systemLanguage");
    // No language setting at all is treated as Chinese.
    isCN = language.empty() || AppConfig::LangFor(language) == "cn";
}

RedEnvelopeManager::~RedEnvelopeManager() = default;

// May be called again with a newer record: the config, server and captions are then renewed, while
// the listener, hooks and login are set up only once. A call that finds no server leaves isInit
// false, so a later one can still complete the setup.
void RedEnvelopeManager::Init(const RedPacketConfig& record, RedPacketListener* listener)
{
    const bool abroad = config.isAbroad || record.isAbroad; // overseas mode, once on, stays on
    config = record;
    config.isAbroad = abroad;
    // An empty list keeps the server chosen by an earlier call; otherwise one entry is drawn at
    // random.
    if (!record.redPacketServerUrl.empty()) {
        const auto pick = services.random.Range(0, static_cast<int>(record.redPacketServerUrl.size()));
        url = record.redPacketServerUrl[static_cast<std::size_t>(pick)];
    }
    client.SetLogging(config.debugOn);
    if (!url.empty())
        client.SetUrl(url);
    // The withdrawal popups were written in Chinese when built; overseas mode, on from the
    // first record or a later one, writes them in its own set.
    if (config.isAbroad) {
        if (isInit)
            RefreshState();
        RefreshCashLimitTexts();
    }
    RefreshOverseasCaptions();
    if (isInit)
        return;
    if (url.empty()) {
        Log::Warning("red packets: the config names no cash server; red packets stay off");
        return;
    }
    redPacketListener = listener;
    client.Init();
    // Set before RefreshState below, which returns at once while it is false.
    isInit = true;
    // Added once only, because the transport chains its hooks and a second one would show the
    // toast twice for one failure.
    client.AddErrorHook([this] { Toast(kNetworkFailedToast); });
    client.SetExchangeEnded([this](std::string_view replyType) { ExchangeEnded(replyType); });
    client.SetReplyArrived([this](std::string_view replyType) { ReplyArrived(replyType); });
    RefreshState();
    SendLoginMsg();
}

void RedEnvelopeManager::SendLoginMsg()
{
    CGLogin login;
    login.deviceidfa = DeviceUtils::getDeviceIdfa(services.bridge);
    login.appversion = services.settings.Get("appVersion");
    login.deviceudid = GameUtils::GetUDID(services.store, services.wall, services.random);
    login.gamePackage = GetFakerPackName();
    login.realGamePackage = services.settings.Get("appIdentifier");
    client.SendMessage(login, [this](const GCLogin& reply) { LoginHandler(reply); });
}

void RedEnvelopeManager::LoginHandler(const GCLogin& reply)
{
    // An id of 0 or less changes nothing: the balance, the limit and the listener are left alone.
    if (reply.id <= 0) {
        Log::Warning("red packets: a login reply with the player id {} is refused", reply.id);
        return;
    }
    playerId = reply.id;
    isLoginSuccess = true;
    isHaveRedCash = reply.hasRedPacket;
    // The id first: the balance is stored under the key of the player it belongs to.
    services.store.SetString(kPlayerIdKey, std::to_string(playerId));
    Log::Info("red packets: player id {}", playerId);
    SetPlayerMoney(reply.sumCash.fen);
    // A limit of 0 in the reply means keep the present one.
    if (reply.cashLimit != 0)
        SetCashLimit(reply.cashLimit);
    // Sent only now that playerId is set, or the client would put another login in front of it.
    RequestCashRecord();
    RefreshState();
    if (redPacketListener) {
        redPacketListener->onInitSuccess();
        redPacketListener->onInitSuccess(reply);
    }
}

void RedEnvelopeManager::RequestCashRecord()
{
    client.SendMessage(CGCashRecord {}, [this](const GCCashRecord& reply) { CashRecordHandler(reply); });
}

double RedEnvelopeManager::SecondsSince(const std::optional<TimePoint>& moment) const
{
    // A moment that never happened counts as infinitely long ago. In CheckRedPacket that passes
    // the "longer than" test and fails the "shorter than" one, so the first check is never held
    // back.
    if (!moment)
        return std::numeric_limits<double>::infinity();
    return std::chrono::duration<double>(Now() - *moment).count();
}

// Success is returned on every path, including when nothing is sent. The two actions replace those
// of the call before, even if no request follows; ChangeMaskState runs each at most once.
Result<void> RedEnvelopeManager::CheckRedPacket(std::function<void()> open, std::function<void()> close)
{
    if (!isInit)
        return {};
    if (config.debugOn)
        Log::Info("CheckRedEnvelope");
    checkRedPacketOpenAction = std::move(open);
    checkRedPacketCloseAction = std::move(close);
    if (isHaveRedCash) {
        // With a packet already waiting no request goes out; its arrival is only played again
        // after getRedPacketWaitInterval seconds.
        if (SecondsSince(currRedTriggerTimer) > config.getRedPacketWaitInterval) {
            ShowHaveOneAnim();
            currRedTriggerTimer = Now();
        }
        return {};
    }
    if (SecondsSince(LastCashADTime) < currRedPacketInterval)
        return {};
    // With the option off, the interval runs from this request. With it on, CashHandler restarts
    // it when a credit arrives.
    if (!config.isADSuccessCountTime)
        LastCashADTime = Now();
    currRedTriggerTimer = Now();
    client.SendMessage(CGLookAd {}, [this](const GCLookAd& reply) { LookAdHandler(reply); });
    return {};
}

void RedEnvelopeManager::LookAdHandler(const GCLookAd& reply)
{
    isHaveRedCash = reply.hasRedPacket;
    if (reply.hasRedPacket) {
        if (!config.isADSuccessCountTime)
            currRedPacketInterval = config.getRedPacketSuccessInterval;
        ShowHaveOneAnim();
    } else {
        currRedPacketInterval = config.getRedPacketFailInterval;
        RefreshState();
    }
    // Comes last so that it overrides both branches above: a player still under the new-player
    // balance gets the first interval whether or not a packet was given.
    if (playerMoney < RedPacketTexts::kNewPlayerMoneyFen)
        currRedPacketInterval = FirstInterval(config);
}

// True means a packet was waiting and action is kept for CloseRedEnvelope to run. On false, action
// is dropped without being called.
bool RedEnvelopeManager::CheckRedPacketNew(std::function<void()> action)
{
    if (!isInit)
        return false;
    if (config.debugOn)
        Log::Info("CheckRedEnvelope");
    if (!isHaveRedCash)
        return false;
    CheckRedPacketNewClose = std::move(action);
    ShowWaitOpen();
    return true;
}

void RedEnvelopeManager::OpenHandler()
{
    // A credit request counts as unanswered if no reply was ever recorded, or if it was sent more
    // than kUnansweredCreditSeconds after the last one. Sent at 100 s with the last reply at 40 s,
    // the gap is 60; a reply at 101 s makes it -1. In the unanswered case the credit is asked for
    // again without going through the listener.
    const bool unanswered = lastRequestRedTime
        && (!lastReceiveRedTime
            || std::chrono::duration<double>(*lastRequestRedTime - *lastReceiveRedTime).count() > kUnansweredCreditSeconds);
    if (unanswered) {
        services.store.SetInt(kCloseCountKey, 0);
        RequestCredit();
        return;
    }
    if (redPacketListener)
        redPacketListener->onOpen();
}

void RedEnvelopeManager::OpenRedPacket()
{
    // Opening a packet breaks the run of closes that CountClose adds up.
    services.store.SetInt(kCloseCountKey, 0);
    RequestCredit();
}

void RedEnvelopeManager::RequestCredit()
{
    client.SendMessage(CGCash {}, [this](const GCCash& reply) { CashHandler(reply); });
    lastRequestRedTime = Now();
}

void RedEnvelopeManager::CashHandler(const GCCash& reply)
{
    const bool credited = reply.redMoney.fen > 0;
    if (credited) {
        ++creditsReceived;
        // -1 once the event has fired; below it the count is damaged and taken as fired.
        const int count = services.store.GetInt(kOpenCountKey, {-1, INT_MAX});
        if (count != -1) {
            const int next = services.store.AddInt(kOpenCountKey, 1, {0, INT_MAX});
            // Tested for equality, so it fires once. With an event number of 3, the first two
            // credits only count, the third fires and stores -1, and later credits skip the block.
            if (next == config.redPacketOpenEventNum) {
                Log::Info("红包领取累计达{}次 触发事件", next);
                services.store.SetInt(kOpenCountKey, -1);
                if (redPacketListener)
                    redPacketListener->onRedPacketOpenCount();
            }
        }
    }
    lastReceiveRedTime = Now();
    if (config.isADSuccessCountTime && credited) {
        LastCashADTime = Now();
        // playerMoney is still the balance from before this credit, as SetPlayerMoney runs further
        // down. The credit that lifts a player past the new-player balance therefore still gets
        // the first interval.
        currRedPacketInterval = playerMoney < RedPacketTexts::kNewPlayerMoneyFen ? FirstInterval(config) : config.getRedPacketSuccessInterval;
    }
    // Set before SetPlayerMoney, whose RefreshState shows or hides the floating packet by it.
    isHaveRedCash = reply.hasRedPacket;
    SetPlayerMoney(reply.sumCash.fen);
    // Has to follow SetPlayerMoney, because the popup reads the balance back from the store.
    if (credited)
        ShowHaveOpen(reply.redMoney.fen);
    else
        RefreshState(); // a repeat of an open already credited: the balance says where it went
}

std::int64_t RedEnvelopeManager::GetPlayerMoney() const
{
    // The store holds yuan, so 12.34 there is 1234 fen here. A missing entry reads as 0.
    return Money::FenOfYuan(static_cast<double>(services.store.GetFloat(BalanceKey(), 0)));
}

std::string RedEnvelopeManager::BalanceKey() const
{
    // The stored id wins over playerId, so the last known balance can be read before a login
    // answers. Player 42 gets the key "42PlayerMoney".
    const std::string stored = services.store.GetString(kPlayerIdKey);
    return (stored.empty() ? std::to_string(playerId) : stored) + "PlayerMoney";
}

void RedEnvelopeManager::SetPlayerMoney(std::int64_t fen)
{
    // A sum of 0 or less never overwrites the stored balance; playerMoney is reloaded from the
    // store instead.
    if (fen > 0) {
        playerMoney = fen;
        services.store.SetFloat(BalanceKey(), static_cast<float>(Money::YuanOfFen(fen)));
    } else {
        playerMoney = GetPlayerMoney();
    }
    RefreshHaveOpenCashTip();
    RefreshState();
}

std::int64_t RedEnvelopeManager::GetPlayerId() const
{
    const std::string stored = services.store.GetString(kPlayerIdKey);
    std::int64_t id = playerId;
    if (!stored.empty()) {
        std::int64_t parsed = 0;
        const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), parsed);
        // The whole text must be a number that fits. "42x" or an overflowing value falls back to
        // the id in memory.
        if (error == std::errc {} && end == stored.data() + stored.size())
            id = parsed;
    }
    return id;
}

std::string RedEnvelopeManager::GetFakerPackName() const { return services.settings.Get("appIdentifier"); }

void RedEnvelopeManager::SetCashLimit(int limit)
{
    // In whole yuan, unlike playerMoney; RefreshHaveOpenCashTip multiplies it by 100 to compare
    // the two.
    cashLimit = limit;
    RefreshCashLimitTexts();
    RefreshHaveOpenCashTip();
}

void RedEnvelopeManager::RefreshShowState(bool state)
{
    if (screens)
        screens->SetLayerVisible(state);
}

void RedEnvelopeManager::SetRedPos(Vec2 canvasPoint)
{
    if (screens)
        screens->MoveFloating(canvasPoint);
}

bool RedEnvelopeManager::isShowingRedEnvelope() const { return screens && screens->MaskUp(); }

void RedEnvelopeManager::ChangeMaskState(bool state)
{
    if (!screens)
        return;
    const bool up = screens->MaskUp();
    // The actions belong to a change of the mask, so raising it when it is already up runs
    // nothing.
    if (up != state) {
        std::function<void()>& oneShot = state ? checkRedPacketOpenAction : checkRedPacketCloseAction;
        if (oneShot) {
            // Taken out and cleared before the call, so the action runs once and may itself store
            // a new one through CheckRedPacket without it being wiped. The mask still has its old
            // state while it runs.
            const auto run = std::move(oneShot);
            oneShot = nullptr;
            run();
        }
    }
    screens->SetMask(state);
}

void RedEnvelopeManager::RefreshState()
{
    // Before a successful Init the floating packet is left as it is.
    if (!isInit || !screens)
        return;
    screens->ShowFloating(isHaveRedCash, Texts().FloatingBalance(GetPlayerMoney()));
    screens->SetCashRecordButton(lastCashRecord.has_value());
}

void RedEnvelopeManager::ShowHaveOneAnim()
{
    if (!screens)
        return;
    screens->PlayArrival([this] {
        // Runs the stored close action if the mask was up; with the mask down already it has no
        // such effect.
        ChangeMaskState(false);
        if (screens)
            screens->PlayShake();
    });
    RefreshState();
}

std::string RedEnvelopeManager::WaitOpenDescription() const { return Texts().WaitOpenDescription(GetPlayerMoney()); }

void RedEnvelopeManager::ShowWaitOpen()
{
    if (!screens)
        return;
    // Raised before the popup is shown, so the open action runs first.
    ChangeMaskState(true);
    screens->ShowWaitOpen(WaitOpenDescription());
    // No callback is given, as the mask has to stay up for the popup just shown; CloseRedEnvelope
    // passes one that lowers it.
    screens->HideHaveOpen({});
    screens->PlayShake();
    RefreshState();
    if (redPacketListener)
        redPacketListener->onShowWaitOpen();
}

void RedEnvelopeManager::ShowHaveOpen(std::int64_t amount)
{
    if (!screens)
        return;
    screens->PauseShake();
    ChangeMaskState(true);
    screens->HideWaitOpen();
    const std::int64_t balance = GetPlayerMoney();
    const RedPacketTexts texts = Texts();
    // Overseas the title follows what the popup shows; at home it stays until a withdrawal.
    if (config.isAbroad)
        screens->SetHaveOpenTitle(texts.Caption("rp_got_title"), true);
    screens->ShowHaveOpen(texts.CreditedAmount(amount), texts.CreditedBalance(balance),
        config.isAbroad ? kAbroadCreditedBalancePosition : kCreditedBalancePosition);
    // The amount and the balance count up to what was credited, in whole fen, so no long
    // fractions flash by; the last step is the amount itself.
    const auto fen = [](float value) { return static_cast<std::int64_t>(std::lround(value)); };
    screens->CountUp("haveOpen/currRedNum", 0, static_cast<float>(amount),
        [texts, fen](float value) { return texts.CreditedAmount(fen(value)); });
    // Starts from the balance before the credit: 30 fen credited to reach 1230 counts from 1200 to
    // 1230. The floor of 0 covers a balance smaller than the amount. The lambdas copy texts, since
    // the counting outlives this call.
    screens->CountUp("haveOpen/allRedNum", static_cast<float>(std::max<std::int64_t>(0, balance - amount)),
        static_cast<float>(balance), [texts, fen](float value) { return texts.CreditedBalance(fen(value)); });
    RefreshHaveOpenCashTip();
    RefreshState();
}

void RedEnvelopeManager::GetCashHandler()
{
    if (!screens)
        return;
    ChangeMaskState(true);
    // The withdrawal button keeps its caption: an orange button that says nothing asks for nothing.
    screens->SetHaveOpenTitle(config.isAbroad ? Texts().Caption("rp_balance_title") : "红包余额", true);
    // Uses the credited popup again with an empty amount, so only the balance is written.
    screens->ShowHaveOpen({}, BalanceViewText(), BalanceViewPosition());
    RefreshHaveOpenCashTip();
}

std::string RedEnvelopeManager::BalanceViewText() const { return Texts().BalanceView(GetPlayerMoney()); }

Vec2 RedEnvelopeManager::BalanceViewPosition() const
{
    return config.isAbroad ? kAbroadBalanceViewPosition : kBalanceViewPosition;
}

void RedEnvelopeManager::CloseRedEnvelope()
{
    // Moved out and cleared first, so the action kept by CheckRedPacketNew runs for one close
    // only. It runs even when there are no screens.
    if (CheckRedPacketNewClose) {
        const auto resume = std::move(CheckRedPacketNewClose);
        CheckRedPacketNewClose = nullptr;
        resume();
    }
    if (!screens)
        return;
    // Here the mask comes down from the hide's callback, while for the waiting popup below it
    // comes down directly. Only closing the waiting popup counts as leaving a packet unopened.
    if (screens->HaveOpenUp())
        screens->HideHaveOpen([this] { ChangeMaskState(false); });
    if (screens->WaitOpenUp()) {
        screens->HideWaitOpen();
        ChangeMaskState(false);
        CountClose();
    }
    RefreshState();
}

void RedEnvelopeManager::CountClose()
{
    const int closes = services.store.AddInt(kCloseCountKey, 1, {0, INT_MAX});
    // With an event number of 3, the third close without an open in between resets the count to 0
    // and tells the listener, after which counting starts again.
    if (closes >= config.redPacketCloseEventNum) {
        services.store.SetInt(kCloseCountKey, 0);
        Log::Info("触发红包连续关闭事件{}", config.redPacketCloseEventNum);
        if (redPacketListener)
            redPacketListener->onRedPacketCloseCount();
        return;
    }
}

std::string RedEnvelopeManager::CashTipText() const
{
    return Texts().CashTip(cashLimit, playerMoney);
}

void RedEnvelopeManager::RefreshHaveOpenCashTip()
{
    if (!screens)
        return;
    // A limit of 100 yuan is reached at 10000 fen. The limit is widened to 64 bits before
    // multiplying so a large one cannot overflow an int.
    const bool reached = playerMoney >= std::int64_t {cashLimit} * 100;
    // Overseas the button has full opacity whatever the balance.
    screens->SetCashTip(CashTipText(), config.isAbroad || reached ? 1.0F : kDimmedCashButton);
}

void RedEnvelopeManager::Toast(std::string_view text)
{
    // The tips manager may be absent; the text then goes to the log.
    if (services.tips)
        services.tips->ShowTips(text);
    else
        Log::Info("toast: {}", text);
}
