/*
 * Sets today's reward count in Main at construction, then compares the red dot with that count on
 * every loop step, so changes made elsewhere show up without a notification. A click passes the
 * reward record to the tips window.
 */
#include "game/side/online_reward_btn.h"

#include "engine/storage/key_value_store.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"
#include "game/side/stored_moment.h"

#include <algorithm>

OnlineRewardBtn::OnlineRewardBtn(Node& button, Services services)
    : services(services)
    , node(button.Ref())
{
    if (Node* dot = button.Find("redTips"))
        redTips = dot->Ref();
    ConnectClick(button, alive, [this] { OpenOnlineRewardWindow(); });
    services.main.OnlineRewardCount = TodaysCount(services.store, services.clock, services.constants.OnlineRewardCount);
    ShowRedDot();
    step = services.loop.AddStep(FrameOrder::kGame, [this] { ShowRedDot(); });
}

OnlineRewardBtn::~OnlineRewardBtn() = default;

int OnlineRewardBtn::TodaysCount(const KeyValueStore& store, const WallClock& clock, int fallback)
{
    if (!store.HasKey(kCountKey))
        return fallback;
    const auto stored = StoredMoment::Read(store, kTimeKey, clock);
    // The upper bound is raised to at least 0 so that a negative default cannot invert the range:
    // 5 gives 0 to 5, -1 gives 0 to 0.
    return StoredMoment::Today(stored, clock.LocalNow()) ? store.GetInt(kCountKey, {0, std::max(fallback, 0)}) : fallback;
}

void OnlineRewardBtn::ShowRedDot()
{
    Node* dot = redTips.Get();
    const bool shown = services.main.OnlineRewardCount > 0;
    // Touches the node only when the state changes, as this runs every step.
    if (dot && dot->ActiveSelf() != shown)
        dot->SetActive(shown);
}

void OnlineRewardBtn::OpenOnlineRewardWindow()
{
    tipsWindowData.type = TipsType::OnlineReward;
    services.windows.ShowWindow(WindowType::TipsWindow, &tipsWindowData);
}
