/*
 * Runs a spin from the button tap to the prize. A tap asks for a rewarded video, its reward
 * callback sends the request, and the server's reply enters StartWheel, which stores the spins
 * left and starts two routines: StepRoutine moves the light while WheelWait changes its pace and
 * at last permits the stop. GetReward then pays out, called by StepRoutine or, when the window
 * closes mid-spin, by OnClose. The flags isRequest, isStart, isReward and granted tie these steps
 * together, so the order in which they change matters.
 */
#include "game/side/wheel_window.h"

#include "engine/core/log.h"
#include "engine/scene/text.h"
#include "engine/storage/key_value_store.h"
#include "engine/tween/tween_manager.h"
#include "game/util/money.h"
#include "game/net/game_server_client.h"
#include "game/shell/coins_system.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/tips_manager.h"
#include "game/side/stored_moment.h"

namespace {
// Same order as WheelData::Icon: SetData compares a position here with the enum's value, so
// Icon::Money, value 2, turns on the third name.
constexpr std::array<std::string_view, 5> kIconNames {"RedEnvelope", "Gold", "Money", "Moneys", "Bomb"};
// A request that got no answer in this time no longer blocks the button.
constexpr double kRequestTimeoutSeconds = 10;

struct Slot {
    WheelData::Icon icon;
    std::string label;
};

// The position in this table is the slot number, and PrizeSlot, PrizeTip and GetReward rely on its
// grouping: 0 to 2 cash, 3 to 5 coins, 6 and 7 hint props. Moving an entry means changing those
// ranges too.
std::array<Slot, WheelWindow::kSlots> SlotTable()
{
    const auto cash = [](double amount) { return fmt::format("{}元", amount); };
    const auto props = [](int count) { return "<size=40>提示x" + std::to_string(count) + "</size>"; };
    const auto coins = [](int count) { return std::to_string(count) + "<size=30>金币</size>"; };
    using Icon = WheelData::Icon;
    return {Slot {Icon::RedEnvelope, cash(5)}, Slot {Icon::RedEnvelope, cash(0.5)}, Slot {Icon::RedEnvelope, cash(20)},
        Slot {Icon::Gold, coins(10)}, Slot {Icon::Money, coins(15)}, Slot {Icon::Moneys, coins(30)}, Slot {Icon::Bomb, props(1)},
        Slot {Icon::Bomb, props(2)}};
}

// Coins granted by slots 3 to 5, looked up as slot - 3; they repeat the amounts in SlotTable's
// labels and must change with them.
constexpr std::array<int, 3> kSlotCoins {10, 15, 30};
} // namespace

WheelData::WheelData(Node& icon, Text* desc, Node* selection)
    : rewardIcon(icon)
    , rewardDesc(desc)
    , Selection(selection)
{
}

void WheelData::SetData(Icon icon, std::string desc)
{
    for (std::size_t i = 0; i < kIconNames.size(); ++i) {
        if (Node* kind = rewardIcon.Find(kIconNames[i]))
            kind->SetActive(i == static_cast<std::size_t>(icon));
    }
    if (rewardDesc)
        rewardDesc->SetText(std::move(desc));
}

void WheelData::SetSelected(bool on)
{
    if (Selection) {
        Selection->SetActive(on);
        Selection->SetAlpha(1);
    }
}

bool WheelData::Selected() const { return Selection && Selection->ActiveSelf(); }

void WheelData::Flicker(TweenManager& tweens)
{
    if (!Selection)
        return;
    tweens.Kill(*Selection);
    Selection->SetAlpha(1);
    // Four loops go out, in, out, in; an odd number would leave the stopped slot dark.
    tweens.Fade(*Selection, 0, 0.1).SetLoops(4, LoopType::Yoyo);
}

WheelWindow::WheelWindow(Services services)
    : services(std::move(services))
    , routines(this->services.routines)
{
}

WheelWindow::~WheelWindow() = default;

void WheelWindow::OnInit()
{
    replies = services.server.AddHandler(GCData_Turntable_Trigger_v2::kTypeName, [this](const nlohmann::json& body) {
        Result<GCData_Turntable_Trigger_v2> reply = GCData_Turntable_Trigger_v2::FromJson(body);
        // An unreadable reply leaves isRequest set; the timeout started in RequestWheel frees the
        // button.
        if (!reply) {
            Log::Error("wheel: {}", reply.GetError().message);
            return;
        }
        StartWheel(reply.Value());
    });
    Node* wheel = FindNamed("Wheel");
    const auto table = SlotTable();
    for (int i = 0; wheel && i < kSlots; ++i) {
        Node* icon = wheel->Find("RewardIcon" + std::to_string(i));
        if (!icon) {
            Log::Error("{}: the wheel has no slot {}", TemplateName(), i);
            // Ending at the first gap keeps a slot's place in _wheelDatas equal to its number.
            // StepRoutine checks the size, so the light still counts through absent slots, unseen.
            break;
        }
        _wheelDatas.emplace_back(
            *icon, wheel->Find<Text>("Reward" + std::to_string(i)), wheel->Find("Selection" + std::to_string(i)));
        _wheelDatas.back().SetData(table[static_cast<std::size_t>(i)].icon, table[static_cast<std::size_t>(i)].label);
    }
    if (Node* count = FindNamed("Count"))
        countText = count->GetWidget<Text>();
    if (Node* cost = FindNamed("Message"); cost && cost->GetWidget<Text>())
        cost->GetWidget<Text>()->SetText(std::string(kCostLine));
    resultSpot = FindNamed("ResultSpot");
    BindButton(FindNamed("SpinBtn"), [this] { OnTurnWheelHandle(); });
    BindButton(FindNamed("CloseBtn"), [this] { OnClose(); });
    RefreshWheelCount();
}

void WheelWindow::OnShow()
{
    if (WindowData.nativeState && services.hideNative)
        services.hideNative();
    if (services.hideBanner)
        services.hideBanner();
    RefreshWheelCount();
    isStart = false;
}

void WheelWindow::OnShow(const UIEventData& data)
{
    const auto* record = dynamic_cast<const WheelWindowData*>(&data);
    // Another kind of record resets this to the defaults, so nativeState from an earlier opening
    // does not reach OnHide.
    WindowData = record ? *record : WheelWindowData {};
    OnShow();
}

void WheelWindow::OnHide()
{
    if (WindowData.nativeState) {
        if (services.showLastNative)
            services.showLastNative();
    } else if (services.showBanner) {
        services.showBanner();
    }
}

int WheelWindow::StoredCount(const KeyValueStore& store, const WallClock& clock)
{
    // A count without a readable moment of today is ignored, which is how the daily spins come
    // back when the date changes. StartWheel therefore writes count and moment together.
    if (!store.HasKey(kCountKey) || !StoredMoment::Today(StoredMoment::Read(store, kCountTimeKey, clock), clock.LocalNow()))
        return kDailySpins;
    return store.GetInt(kCountKey, {0, kDailySpins});
}

std::string WheelWindow::CountLine() const
{
    return "剩余次数:" + std::to_string(services.main.wheelCount) + "/" + std::to_string(kDailySpins);
}

void WheelWindow::RefreshWheelCount()
{
    if (countText && TreeAlive())
        countText->SetText(CountLine());
}

void WheelWindow::Tip(std::string_view text, TipPlace place) const
{
    if (services.tips && place == TipPlace::InWindow && resultSpot && TreeAlive())
        services.tips->ShowTipsOver(text, *resultSpot);
    else if (services.tips)
        services.tips->ShowTips(text);
    else
        Log::Info("wheel: {}", text);
}

void WheelWindow::OnTurnWheelHandle()
{
    if (isStart || isRequest)
        return;
    if (services.main.wheelCount <= 0) {
        Tip(kNoSpinsLeft);
        return;
    }
    // The video may end after the window is gone, so the weak guard is tested before the window is
    // touched. No spin is counted off here: wheelCount changes when the reply arrives.
    const bool shown = services.showRewardedVideo
        && services.showRewardedVideo(kPlacement, [this, guard = std::weak_ptr<int>(alive)] {
               if (!guard.expired())
                   RequestWheel();
           });
    if (!shown) {
        Log::Info("{}: no ad module is connected; the spin needs a video", TemplateName());
        Tip(TipsManager::kNoVideo);
    }
}

void WheelWindow::RequestWheel()
{
    // Tested again because time has passed since the tap: isRequest is set here, after the video,
    // and not when the video starts.
    if (isStart || isRequest)
        return;
    isRequest = true;
    services.server.SendMessage(std::make_unique<CGData_Turntable_Trigger_v2>());
    routines.Start([](WheelWindow& self) -> Routine {
        co_await Wait(kRequestTimeoutSeconds);
        if (self.isRequest) {
            Log::Warning("wheel: no answer to the spin in {} s; the button takes taps again", kRequestTimeoutSeconds);
            self.isRequest = false;
        }
    }(*this));
}

std::optional<int> WheelWindow::StopSlot(int areaID)
{
    if (areaID < 1 || areaID > kSlots)
        return std::nullopt;
    return areaID - 1;
}

int WheelWindow::PrizeSlot(int slot)
{
    // The two big cash slots are never won: a stop on them grants the hint props.
    return slot == 0 || slot == 2 ? kSlots - 1 : slot;
}

// Expects a slot already mapped by PrizeSlot. Of the cash slots that leaves slot 1, whose label is
// the 0.5 that kCashTip names. Subtracting 5 from slots 6 and 7 gives 1 and 2 props. Numbers
// outside 0 to 7 get a line with zero coins.
std::string WheelWindow::PrizeTip(int prizeSlot)
{
    if (prizeSlot >= 0 && prizeSlot <= 2)
        return std::string(kCashTip);
    if (prizeSlot >= 3 && prizeSlot <= 5)
        return std::string(kCoinsTip) + std::to_string(kSlotCoins[static_cast<std::size_t>(prizeSlot - 3)]);
    if (prizeSlot == 6 || prizeSlot == 7)
        return std::string(kPropsTip) + std::to_string(prizeSlot - 5);
    return std::string(kCoinsTip) + "0";
}

void WheelWindow::StartWheel(const GCData_Turntable_Trigger_v2& reply)
{
    isRequest = false;
    // Count and cash are taken over before the checks below, so a reply that cannot start the
    // wheel still updates them.
    services.main.wheelCount = reply.surplusTurntableNum;
    services.store.SetInt(std::string(kCountKey), reply.surplusTurntableNum);
    StoredMoment::WriteNow(services.store, kCountTimeKey, services.clock);
    if (services.setPlayerMoney)
        services.setPlayerMoney(Money::FenOfYuan(reply.sumCash));
    RefreshWheelCount();
    if (isStart) {
        Log::Warning("wheel: a spin reply came while the wheel turns; it is not spun again");
        return;
    }
    const std::optional<int> stop = StopSlot(reply.areaID);
    if (!stop) {
        Log::Warning("wheel: the server's area {} is not a slot (1..{}); the spin ends without a prize", reply.areaID,
            kSlots);
        return;
    }
    reward = *stop;
    granted = false;
    isStart = true;
    isReward = false;
    AllLightsOff();
    // Also ends the request timeout still waiting from RequestWheel; its job is done once the
    // reply is here.
    routines.StopAll();
    routines.Start(StepRoutine());
    routines.Start(WheelWait());
}

void WheelWindow::AllLightsOff()
{
    for (WheelData& slot : _wheelDatas)
        slot.SetSelected(false);
}

// Lights a slot, waits, then either stops there or moves on. index is not reset between spins, so
// a new spin starts at the slot after the last one lit; index 10 means slot 2. In the first spin
// the waits begin 0.3, 0.28, 0.26 s, as wheeltimeInc is added after a slot is passed.
Routine WheelWindow::StepRoutine()
{
    while (isStart) {
        realIndex = index % kSlots;
        if (realIndex < static_cast<int>(_wheelDatas.size()))
            _wheelDatas[static_cast<std::size_t>(realIndex)].SetSelected(true);
        ++index;
        // The shrinking steps can take wheeltime to zero and below, and the light then moves once
        // a frame. wheeltime is not clamped, so the slowing increments must first climb back above
        // zero before the waits grow.
        if (wait <= 0)
            co_await NextFrame();
        else
            co_await Wait(wait);
        if (!isStart)
            co_return;
        // Once WheelWait has set isReward, the light runs on until it stands on the reward slot:
        // from slot 6 to reward 1 takes three more steps, over 7 and 0.
        if (isReward && realIndex == reward) {
            isReward = false;
            isStart = false;
            wheeltime = kFirstStepSeconds;
            if (realIndex < static_cast<int>(_wheelDatas.size()))
                _wheelDatas[static_cast<std::size_t>(realIndex)].Flicker(services.tweens);
            co_await Wait(kBlinkSeconds);
            GetReward(TipPlace::InWindow);
            co_return;
        }
        wheeltime += wheeltimeInc;
        wait = wheeltime;
        if (realIndex < static_cast<int>(_wheelDatas.size()))
            _wheelDatas[static_cast<std::size_t>(realIndex)].SetSelected(false);
    }
}

Routine WheelWindow::WheelWait()
{
    // Faster for two seconds, slower for two, then stop the next time the light reaches the
    // server's slot, still slowing.
    for (const double increment : {-0.02, -0.03, 0.02, 0.03}) {
        wheeltimeInc = increment;
        co_await Wait(1);
    }
    isReward = true;
}

void WheelWindow::GetReward(TipPlace place)
{
    RefreshWheelCount();
    if (granted)
        return;
    granted = true;
    const int prize = PrizeSlot(reward);
    // Cash has no branch: StartWheel already passed on the server's balance, so just the tip
    // follows. Slot 4 pays kSlotCoins[1], 15 coins; slot 7 adds 7 - 5 = 2 props.
    if (prize >= 3 && prize <= 5)
        services.coins.BuyCoins(kSlotCoins[static_cast<std::size_t>(prize - 3)]);
    else if (prize == 6 || prize == 7) {
        services.store.AddInt(services.constants.TipsKey, prize - 5, {0, INT_MAX});
    }
    Tip(PrizeTip(prize), place);
}

void WheelWindow::OnClose()
{
    if (isStart) {
        isStart = false;
        isReward = false;
        wheeltime = kFirstStepSeconds;
        // Stopped before granting, so StepRoutine cannot go on to its own GetReward. The toast
        // takes the usual place because the window closes next.
        routines.StopAll();
        GetReward(TipPlace::Usual);
    }
    Close();
}
