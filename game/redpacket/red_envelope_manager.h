#pragma once

#include "engine/core/clock.h"
#include "engine/scene/geometry.h"
#include "game/config/red_packet_game_config.h"
#include "game/redpacket/cash_records.h"
#include "game/redpacket/cash_server_client.h"
#include "game/song/red_packet_check.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class FrameLoop;
class HttpClient;
class KeyValueStore;
class Node;
class PlatformBridge;
class Random;
class RedEnvelopeScreens;
class RedPacketTexts;
class WithdrawalScreens;
class RedPacketListener;
class RoutineScheduler;
class Settings;
class TemplateLoader;
class TipsManager;
class TweenManager;

/// The red-packet client: logs the player in to the cash server, decides after each answer
/// whether to ask the server for a red packet (the waits between asks follow the config and
/// the player's phase), shows the floating button and the popups, requests the credit when
/// the game has let the player open, and keeps the balance the player is shown on the device.
/// Nothing happens before Init. The game learns of the moments it cares for through its
/// RedPacketListener.
class RedEnvelopeManager final : public RedPacketCheck {
public:
    struct Services {
        KeyValueStore& store;
        const WallClock& wall;
        Random& random;
        HttpClient& http;
        FrameLoop& loop;
        TemplateLoader& templates;
        Node& layer; // the layer the floating button and the popups go on
        TweenManager& tweens;
        RoutineScheduler& routines;
        Settings& settings; // "appIdentifier", "appVersion", "systemLanguage"
        PlatformBridge& bridge;
        TipsManager* tips; // toasts; null: logged only
    };

    static constexpr std::string_view kPlayerIdKey = "PlayerId";
    static constexpr std::string_view kOpenCountKey = "RedPacketOpenCount";
    static constexpr std::string_view kCloseCountKey = "RedPacketCloseCount";
    /// The request id of the withdrawal sent last, until the server answers it.
    static constexpr std::string_view kWithdrawalRequestKey = "CashTriggerRequestId";
    static constexpr std::string_view kNetworkFailedToast = "网络连接失败!";
    /// A credit request this much newer than the last credit reply went unanswered.
    static constexpr double kUnansweredCreditSeconds = 5;
    static constexpr int kDefaultCashLimit = 100;

    explicit RedEnvelopeManager(Services services);
    ~RedEnvelopeManager() override;
    RedEnvelopeManager(const RedEnvelopeManager&) = delete;
    RedEnvelopeManager& operator=(const RedEnvelopeManager&) = delete;

    /// Takes the settings of the record (every call) and, the first time, the listener, and
    /// starts the client: the transport, the floating button, the login. Without a cash-server
    /// URL nothing starts.
    void Init(const RedPacketConfig& config, RedPacketListener* listener);

    Result<void> CheckRedPacket(std::function<void()> openAction, std::function<void()> closeAction) override;
    bool CheckRedPacketNew(std::function<void()> action) override;
    /// Requests the credit of the waiting red packet (the game has let the player open it).
    void OpenRedPacket();

    /// The stored balance in fen (0 when none); it is kept as yuan under the player's key.
    [[nodiscard]] std::int64_t GetPlayerMoney() const;
    /// A balance of more than nothing is kept and shown; none or less shows the stored one.
    void SetPlayerMoney(std::int64_t fen);
    [[nodiscard]] std::int64_t GetPlayerId() const;
    /// The package name the cash server is told: the app's identifier.
    [[nodiscard]] std::string GetFakerPackName() const;
    void SetCashLimit(int limit);

    void Show() { RefreshShowState(true); }
    void Hide() { RefreshShowState(false); }
    void RefreshShowState(bool state);
    void SetRedPos(Vec2 canvasPoint);
    [[nodiscard]] bool isShowingRedEnvelope() const;

    // What the layer's buttons do.
    void GetADHandler() { ShowWaitOpen(); }
    void GetCashHandler();
    /// The open button of the wait-to-open popup.
    void OpenHandler();
    void CloseRedEnvelope();

    // The screens of the cycle, as the replies bring them up (and the screenshot tour does).
    void ShowWaitOpen();
    void ShowHaveOpen(std::int64_t fen);
    void ShowHaveOneAnim();
    void RefreshState();

    // Withdrawal: the withdrawal button of the credited popup opens the form, or the
    // not-enough popup while the balance is under the limit; the record button the record.
    void OpenCashTips();
    void CloseCashTips();
    void ShowFillInfo();
    /// The form's submit button: checks the boxes (a toast names what is missing) and sends
    /// one request at a time.
    void OnSubInfoHandle();
    void CloseInfo();
    void RequestCashTrigger(std::string_view aliPayAccount, std::string_view phoneNumber, std::string_view realName);
    void OpenCashRecord();
    void CloseCashRecord();
    /// Typed text and the erase key, for the focused box of the form.
    void TypeText(std::string_view typed);
    void EraseText();
    [[nodiscard]] bool IsHaveSub() const { return isHaveSub; }
    [[nodiscard]] WithdrawalScreens* Withdrawals() const { return withdrawals.get(); }
    /// The texts of the set the client is in (overseas or not) for the device's language.
    [[nodiscard]] RedPacketTexts Texts() const;

    // The state, as the screens and tests read it.
    [[nodiscard]] bool IsInit() const { return isInit; }
    [[nodiscard]] int PlayerIdInMemory() const { return playerId; }
    [[nodiscard]] bool IsLoginSuccess() const { return isLoginSuccess; }
    [[nodiscard]] bool IsHaveRedCash() const { return isHaveRedCash; }
    [[nodiscard]] float CurrRedPacketInterval() const { return currRedPacketInterval; }
    [[nodiscard]] int CashLimit() const { return cashLimit; }
    [[nodiscard]] const std::optional<::CashRecord>& LastCashRecord() const { return lastCashRecord; }
    /// Red packets credited since this manager was made (for the bot).
    [[nodiscard]] int CreditsReceived() const { return creditsReceived; }
    [[nodiscard]] const RedPacketConfig& Config() const { return config; }
    [[nodiscard]] RedEnvelopeScreens* Screens() const { return screens.get(); }
    [[nodiscard]] CashServerClient& Client() { return client; }
    /// The text of the wait-to-open popup for the device's language and the player's phase.
    [[nodiscard]] std::string WaitOpenDescription() const;
    [[nodiscard]] std::string CashTipText() const;

private:
    using TimePoint = WallClock::TimePoint;

    void SendLoginMsg();
    void LoginHandler(const GCLogin& reply);
    void LookAdHandler(const GCLookAd& reply);
    void CashHandler(const GCCash& reply);
    void CashRecordHandler(const GCCashRecord& reply);
    void CashTriggerHandler(const GCCashTrigger& reply, std::string account);
    /// The balance as the balance view shows it, and where.
    [[nodiscard]] std::string BalanceViewText() const;
    [[nodiscard]] Vec2 BalanceViewPosition() const;
    void ExchangeEnded(std::string_view replyType);
    void ReplyArrived(std::string_view replyType);
    [[nodiscard]] std::string WithdrawalRequestId();
    void BuildWithdrawals();
    void RefreshCashLimitTexts();
    void RefreshOverseasCaptions();
    void RefreshLocalizedTexts();
    /// The order id the player is shown: the first 8 characters of the server's id and the
    /// player id; none for an id of fewer than 8 characters.
    [[nodiscard]] std::optional<std::string> ShownOrderId(std::string_view uuid) const;
    void RequestCashRecord();
    void RequestCredit();
    void RefreshHaveOpenCashTip();
    void ChangeMaskState(bool state);
    void CountClose();
    void Toast(std::string_view text);
    [[nodiscard]] std::string BalanceKey() const;
    [[nodiscard]] double SecondsSince(const std::optional<TimePoint>& moment) const;
    [[nodiscard]] TimePoint Now() const { return services.wall.UtcNow(); }

    Services services;
    CashServerClient client;
    std::unique_ptr<RedEnvelopeScreens> screens;
    RedPacketConfig config;
    std::string url;
    bool isInit = false;
    int playerId = 0;
    bool isLoginSuccess = false;
    bool isHaveRedCash = false;
    std::int64_t playerMoney = 0; // fen
    float currRedPacketInterval = 0;
    // Moments of the cycle; empty until they first happen, so no wait is ever measured from
    // a made-up earliest time.
    std::optional<TimePoint> LastCashADTime;
    std::optional<TimePoint> currRedTriggerTimer;
    std::optional<TimePoint> lastRequestRedTime;
    std::optional<TimePoint> lastReceiveRedTime;
    int cashLimit = kDefaultCashLimit;
    std::optional<::CashRecord> lastCashRecord;
    RedPacketListener* redPacketListener = nullptr; // the first Init's; outlives the client
    std::function<void()> checkRedPacketOpenAction;
    std::function<void()> checkRedPacketCloseAction;
    std::function<void()> CheckRedPacketNewClose;
    bool isCN = true; // the device's language is Chinese
    bool isHaveSub = false; // a withdrawal request is in flight
    bool overseasCaptions = false; // the captions of the layer follow the table
    std::unique_ptr<WithdrawalScreens> withdrawals;
    int creditsReceived = 0;
};
