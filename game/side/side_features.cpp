/*
 * Ties the side windows and the home panel's buttons to the rest of the game. The constructor
 * restores the count of wheel spins and registers a factory for each of four windows, while
 * AttachHomePanel wires the nodes of a newly built panel. The spin count in Main is the shared
 * state: a step in the frame loop reads it and shows or hides the dot on the wheel button. Calls
 * to other parts go through the seams, and focus, login and category changes are passed on to the
 * carousel if there is one.
 */
#include "game/side/side_features.h"

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"
#include "game/side/fame_window.h"
#include "game/side/online_reward_btn.h"
#include "game/side/rank_window.h"
#include "game/side/song_home_manager.h"
#include "game/side/song_type_window.h"
#include "game/side/stored_moment.h"
#include "game/side/wheel_window.h"

SideFeatures::SideFeatures(Services services, Seams seams)
    : services(services)
    , seams(std::move(seams))
{
    services.main.wheelCount = WheelWindow::StoredCount(services.store, services.clock);
    UIManager& windows = services.windows;
    // The factories run when a window is made, not here, and capture `this`, so this object has to
    // outlive their use.
    windows.SetWindowClass(WindowType::RankWindow, [this] {
        const Services& s = this->services;
        return std::make_unique<RankWindow>(
            RankWindow::Services {s.server, s.constants, s.main, s.store, s.clock, s.templates, s.loop});
    });
    windows.SetWindowClass(WindowType::FameWindow, [this] {
        const Services& s = this->services;
        return std::make_unique<FameWindow>(FameWindow::Services {s.server, s.constants, s.routines});
    });
    windows.SetWindowClass(WindowType::WheelWindow, [this] {
        const Services& s = this->services;
        // The seams are read when called, so ads connected after the window was made count.
        const auto call = [this](std::function<void()> Seams::*seam) {
            // The member pointer names the slot in `seams`, not the function in it now; copying
            // the function would freeze whatever was set when the window was made.
            return [this, seam] {
                if (this->seams.*seam)
                    (this->seams.*seam)();
            };
        };
        WheelWindow::Services wheel {s.server, s.main, s.constants, s.coins, s.store, s.clock, s.tips, s.routines,
            s.tweens,
            [this](std::string_view placement, std::function<void()> onReward) {
                // With no function set this gives false, the same answer as when no video can be
                // shown, and onReward is not called.
                return this->seams.showRewardedVideo && this->seams.showRewardedVideo(placement, std::move(onReward));
            },
            [this](std::int64_t fen) {
                if (this->seams.setPlayerMoney)
                    this->seams.setPlayerMoney(fen);
            },
            call(&Seams::hideNative), call(&Seams::showLastNative), call(&Seams::hideBanner), call(&Seams::showBanner)};
        return std::make_unique<WheelWindow>(std::move(wheel));
    });
    windows.SetWindowClass(WindowType::SongTypeWindow, [this] {
        const Services& s = this->services;
        return std::make_unique<SongTypeWindow>(SongTypeWindow::Services {s.main, s.tips, s.routines,
            [this](int type) {
                if (this->seams.songChangeType)
                    this->seams.songChangeType(type);
            },
            [this] {
                if (this->seams.hideBanner)
                    this->seams.hideBanner();
            },
            [this] {
                if (this->seams.showBanner)
                    this->seams.showBanner();
            }});
    });
    // The count is polled because it lives in Main, where the wheel window can reach it too
    // without telling this class.
    wheelDotStep = services.loop.AddStep(FrameOrder::kGame, [this] { FollowWheelCount(); });
}

SideFeatures::~SideFeatures() = default;

void SideFeatures::AttachHomePanel(Node& node)
{
    // Wiring the same panel twice would connect its clicks twice, so that one tap would open a
    // window two times.
    if (panel.Get() == &node)
        return;
    panel = node.Ref();
    if (Node* wheel = node.Find(kWheelButton)) {
        ConnectClick(*wheel, alive, [this] { OpenWheelPopup(false); });
        if (Node* dot = wheel->Find("redTips"))
            wheelDot = dot->Ref();
    }
    if (Node* button = node.Find(kSelectButton))
        ConnectClick(*button, alive, [this] { services.windows.ShowWindow(WindowType::SongTypeWindow); });
    if (Node* button = node.Find(kOnlineRewardButton)) {
        onlineReward = std::make_unique<OnlineRewardBtn>(*button,
            OnlineRewardBtn::Services {
                services.main, services.constants, services.store, services.clock, services.windows, services.loop});
    }
    // The old carousel goes first, and its reply handler and frame step with it. If the new panel
    // has no carousel, or Create refuses it, `homes` stays null.
    homes.reset();
    if (Node* carousel = node.Find(kSongHomes)) {
        homes = SongHomeManager::Create(*carousel,
            SongHomeManager::Services {services.server, services.constants, services.main, services.store, services.tips,
                services.tweens, services.loop});
    }
    // A new carousel starts as focused, so one built while the application is in the background
    // has to be told.
    if (homes)
        homes->SetFocused(focused);
    FollowWheelCount();
}

void SideFeatures::OnApplicationFocus(bool hasFocus)
{
    // Kept even without a carousel, for AttachHomePanel to pass on later.
    focused = hasFocus;
    if (homes)
        homes->SetFocused(hasFocus);
}

void SideFeatures::OpenWheelPopup(bool nativeState)
{
    // A member rather than a local, so the pointer given to the window stays valid after this
    // call; the next opening overwrites it.
    wheelWindowData.nativeState = nativeState;
    services.windows.ShowWindow(WindowType::WheelWindow, &wheelWindowData);
}

void SideFeatures::SetSpinsLeft(int spins)
{
    services.main.wheelCount = spins;
    services.store.SetInt(std::string(WheelWindow::kCountKey), spins);
    // The time is written along with the count, since these are the spins left for today.
    StoredMoment::WriteNow(services.store, WheelWindow::kCountTimeKey, services.clock);
    FollowWheelCount();
}

void SideFeatures::AfterLogin()
{
    // The carousel aligns on Main's currentSongType, so the login's value must be there before
    // this call.
    if (homes)
        homes->GCData_Song_Get_TypeHandler();
}

void SideFeatures::CategoryChangedLocally()
{
    // Main must already hold the new category. Realigning also makes it the pending one, which
    // drops a choice made by dragging.
    services.store.SetInt("currentSongType", services.main.currentSongType);
    if (homes)
        homes->GCData_Song_Get_TypeHandler();
}

void SideFeatures::FollowWheelCount()
{
    Node* dot = wheelDot.Get();
    const bool shown = services.main.wheelCount > 0;
    // The node is touched only on a change: going from 3 spins to 2 does nothing, from 1 to 0
    // hides the dot.
    if (dot && dot->ActiveSelf() != shown)
        dot->SetActive(shown);
}
