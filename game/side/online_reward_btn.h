#pragma once

#include "engine/core/frame_loop.h"
#include "engine/scene/node.h"
#include "game/shell/window_type.h"

#include <memory>
#include <string_view>

class KeyValueStore;
class Main;
class UIManager;
class WallClock;
struct GameplayConstants;

/// The home panel's online-time reward button: keeps the number of rewards left today in the
/// entry component, shows its red dot while any are left, and opens the tips window for it.
/// A stored count holds only when it was stored today (same local date, not in the future);
/// otherwise the day starts with the default count.
class OnlineRewardBtn {
public:
    struct Services {
        Main& main;
        const GameplayConstants& constants;
        KeyValueStore& store;
        const WallClock& clock;
        UIManager& windows;
        FrameLoop& loop;
    };

    static constexpr std::string_view kCountKey = "OnlineReward_Count";
    static constexpr std::string_view kTimeKey = "OnlineReward_first_time";

    /// Binds the button on `node` and sets today's count.
    OnlineRewardBtn(Node& node, Services services);
    ~OnlineRewardBtn();
    OnlineRewardBtn(const OnlineRewardBtn&) = delete;
    OnlineRewardBtn& operator=(const OnlineRewardBtn&) = delete;

    /// Today's count from the store, or the default.
    [[nodiscard]] static int TodaysCount(const KeyValueStore& store, const WallClock& clock, int fallback);
    void OpenOnlineRewardWindow();

private:
    void ShowRedDot();

    Services services;
    NodeRef node;
    NodeRef redTips;
    TipsWindowData tipsWindowData;
    StepHandle step;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
