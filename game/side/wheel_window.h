#pragma once

#include "engine/core/routine.h"
#include "engine/core/subscription.h"
#include "game/net/game_server_records.h"
#include "game/shell/window_base.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CoinsSystem;
class KeyValueStore;
class GameServerClient;
class Image;
class Main;
class Text;
class TipsManager;
class TweenManager;
class WallClock;
struct GameplayConstants;

/// What the wheel window's opener asks of it.
struct WheelWindowData : UIEventData {
    bool nativeState = false; // the opener shows a native ad, hidden while the wheel is open
};

/// One slot of the wheel: its icon, label and highlight.
class WheelData {
public:
    enum class Icon { RedEnvelope, Gold, Money, Moneys, Bomb };

    WheelData(Node& icon, Text* desc, Node* selection);
    void SetData(Icon icon, std::string desc);
    void SetSelected(bool on);
    [[nodiscard]] bool Selected() const;
    /// Blinks the highlight: out and in twice in 0.4 s, ending lit.
    void Flicker(TweenManager& tweens);

private:
    Node& rewardIcon;
    Text* rewardDesc;
    Node* Selection;
};

/// The lucky wheel: eight prize slots round a ring. A spin costs a rewarded video and one of
/// the player's daily spins; the game server picks the slot. A light then runs round the
/// slots, first faster, then slower, stops on the server's slot from 4 s on, blinks it, and
/// 0.8 s later the prize is granted: coins or hint props here, cash by the server (only
/// announced). A prize is granted once, whether the spin ends or the window is closed during
/// it; taps while a spin is asked for or running do nothing.
class WheelWindow final : public WindowBase {
public:
    struct Services {
        GameServerClient& server;
        Main& main;
        GameplayConstants& constants;
        CoinsSystem& coins;
        KeyValueStore& store;
        const WallClock& clock;
        TipsManager* tips; // null: tips go to the log
        RoutineScheduler& routines;
        TweenManager& tweens;
        /// Shows a rewarded video for a placement; false when no ad module is there to ask.
        /// onReward runs after a rewarded close.
        std::function<bool(std::string_view placement, std::function<void()> onReward)> showRewardedVideo;
        /// The cash balance after a spin, to show and keep.
        std::function<void(std::int64_t fen)> setPlayerMoney; // the whole balance
        std::function<void()> hideNative;
        std::function<void()> showLastNative;
        std::function<void()> hideBanner;
        std::function<void()> showBanner;
    };

    static constexpr int kSlots = 8;
    static constexpr int kDailySpins = 5;
    static constexpr std::string_view kPlacement = "Wheel";
    static constexpr std::string_view kCountKey = "Wheel_Count";
    /// When the spins left were stored: they hold for that day only.
    static constexpr std::string_view kCountTimeKey = "Wheel_Count_time";
    /// The spins left today as last stored, or the daily number when none were stored today.
    [[nodiscard]] static int StoredCount(const KeyValueStore& store, const WallClock& clock);
    /// What a spin costs, under the wheel.
    static constexpr std::string_view kCostLine = "每次抽奖需看一段15秒视频";
    static constexpr std::string_view kNoSpinsLeft = "今日转盘次数已用尽";
    static constexpr std::string_view kCashTip = "恭喜你获得 0.5元现金红包";
    static constexpr std::string_view kCoinsTip = "恭喜你获得 金币x";
    static constexpr std::string_view kPropsTip = "恭喜你获得 提示道具x";
    static constexpr double kFirstStepSeconds = 0.3;
    static constexpr double kStopAfterSeconds = 4;
    static constexpr double kBlinkSeconds = 0.8;

    explicit WheelWindow(Services services);
    ~WheelWindow() override;

    void OnInit() override;
    void OnShow() override;
    void OnShow(const UIEventData& data) override;
    void OnHide() override;

    /// The spin button.
    void OnTurnWheelHandle();
    /// The close button: a running spin grants its prize at once.
    void OnClose();
    void StartWheel(const GCData_Turntable_Trigger_v2& reply);

    [[nodiscard]] bool IsStart() const { return isStart; }
    [[nodiscard]] bool IsRequest() const { return isRequest; }
    /// The slot lit by the running light (or where it stopped); -1 before any spin.
    [[nodiscard]] int RealIndex() const { return realIndex; }
    [[nodiscard]] std::string CountLine() const;
    [[nodiscard]] const std::vector<WheelData>& Slots() const { return _wheelDatas; }

    /// The slot a server area stops on (area - 1); absent outside 1..8.
    [[nodiscard]] static std::optional<int> StopSlot(int areaID);
    /// The slot whose prize a stop on `slot` grants: the 5元 and 20元 slots grant the two hint
    /// props of slot 7.
    [[nodiscard]] static int PrizeSlot(int slot);
    /// The tip of a slot's prize.
    [[nodiscard]] static std::string PrizeTip(int prizeSlot);

private:
    void RefreshWheelCount();
    void RequestWheel();
    void AllLightsOff();
    Routine StepRoutine();
    Routine WheelWait();
    /// Where the wheel's toasts show: in the window's free band under the cost line while it
    /// stays open, clear of its texts and buttons; at the usual place once it closes.
    enum class TipPlace { InWindow, Usual };
    void GetReward(TipPlace place);
    void Tip(std::string_view text, TipPlace place = TipPlace::InWindow) const;

    Services services;
    std::vector<WheelData> _wheelDatas;
    Text* countText = nullptr;
    Node* resultSpot = nullptr; // where the toasts show while the window is open
    bool isStart = false;
    bool isRequest = false;
    bool isReward = false;
    bool granted = true; // the prize of the last spin has been granted
    int reward = -1;
    int index = 0;
    int realIndex = -1;
    double wait = kFirstStepSeconds;
    double wheeltime = kFirstStepSeconds;
    double wheeltimeInc = 0;
    WheelWindowData WindowData;
    Subscription replies;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // the video's reward may come late
    RoutineOwner routines;
};
