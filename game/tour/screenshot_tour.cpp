#include "game/tour/screenshot_tour.h"

#include "engine/runtime/driven_host.h"
#include "engine/core/log.h"
#include "engine/platform/mediation_sdk.h"
#include "game/ads/ad_bubble_manager.h"
#include "game/ads/ad_manager.h"
#include "game/ads/ad_panels.h"
#include "game/redpacket/red_envelope_manager.h"
#include "game/redpacket/red_envelope_screens.h"
#include "game/redpacket/red_packet_texts.h"
#include "game/redpacket/withdrawal_screens.h"
#include "game/redpacket/pao_ma_deng_manager.h"
#include "game/config/red_packet_game_config.h"
#include "game/features/player_grade.h"
#include "game/root/game.h"
#include "game/shell/game_server_watch.h"
#include "game/shell/home_scene.h"
#include "game/shell/load_manager.h"
#include "game/shell/main_scene.h"
#include "game/shell/picture_scene.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/setting_popup.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/song/song_manager.h"
#include "engine/scene/pointer_input.h"
#include "engine/scene/scroll_flow.h"
#include "engine/runtime/engine.h"
#include "game/net/game_server_records.h"
#include "game/shell/main.h"
#include "game/side/rank_window.h"
#include "game/side/side_features.h"
#include "game/side/song_home_manager.h"
#include "game/side/wheel_window.h"

namespace {

// Joins parts with "/", so "Panels" and "Windows" would give "Panels/Windows". The separator
// depends on the text built so far, which keeps the path from starting with a slash.
std::string Path(std::initializer_list<std::string_view> parts)
{
    std::string path;
    for (std::string_view part : parts)
        path += (path.empty() ? "" : "/") + std::string(part);
    return path;
}

// Roots of the node paths given to Tap; the button's own name is added at each call.
const std::string kHomeRoot = Path({"Panels", ScenesManager::kHomeScene});
const std::string kHomePanel = Path({"Panels", ScenesManager::kMainScene, ScenesManager::kHomePanel});
const std::string kLevelPanel = Path({"Panels", ScenesManager::kMainScene, ScenesManager::kLevelPanel});
const std::string kRedPacketLayer = "TopBar/RedEnvelope";
// RedPacketScreens names its pictures with the text set at the end, such as RedPacketWaitOpen_zh,
// so this plain name stays free for the packet met after the level.
constexpr std::string_view kRedPacketScreen = "RedPacketWaitOpen";

} // namespace

ScreenshotTour::ScreenshotTour(DrivenHost& host, Game& game, const ScreenRecord& recorder)
    : host(host)
    , game(game)
    , recorder(recorder)
    , routines(game.GetEngine().Routines())
{
    routines.Start(Run());
}

// The deadline is fixed at the call, not at the first check: called at game time 12, the wait
// gives up at the first check at 42 or later. The result does not tell whether the condition held
// or time ran out, so a caller that depends on the condition has to test it again. The clock is
// held by reference and must outlive the wait.
Until ScreenshotTour::Within(std::function<bool()> condition) const
{
    const GameClock& clock = game.GetEngine().Clock();
    const double deadline = clock.Time() + kStepSeconds;
    return Until(
        [condition = std::move(condition), &clock, deadline] { return condition() || clock.Time() >= deadline; });
}

// A false result means Fail has already stored the reason and set done, so a routine that gets it
// only has to return.
bool ScreenshotTour::Tap(std::string_view path)
{
    if (Result<void> tapped = host.Tap(path); !tapped) {
        Fail(tapped.GetError().message);
        return false;
    }
    return true;
}

// Does not stop the calling routine, which has to return by itself. A later call replaces the
// stored message.
void ScreenshotTour::Fail(std::string message)
{
    failure = std::move(message);
    Log::Error("screenshots: {}", failure);
    done = true;
}

Routine ScreenshotTour::AdScreens()
{
    const auto drawn = [this](std::string_view screen) { return [this, screen] { return recorder.Captured(screen); }; };
    AdManager& ads = game.AdFacade();
    // Drawn once the ads layer shows it.
    const auto onScreen = [this](std::string path) {
        return [this, path = std::move(path)] {
            const Node* node = game.GetEngine().GetScene().Find(path);
            return node && node->ActiveInHierarchy();
        };
    };
    const std::string layer = "Ads/";
    const std::string panel = layer + std::string(AdPanels::kFullScreen);
    const std::string nativeBlock = layer + std::string(AdPanels::kNative);
    const std::string close = panel + "/" + std::string(AdPanels::kClose);
    ads.showBannerAd();
    co_await Within([this] { return game.Mediation().BannerShown().has_value(); });
    // The ads come from the ad server: without one there is no ad to draw, as on a device.
    if (!game.Mediation().BannerShown()) {
        Log::Warning("screenshots: the ad server gave no banner, so the ad screens are not drawn");
        co_return;
    }
    // The home panel with the banner under it, and a native block over it.
    game.Scenes().NotifyScreenShown(kBannerScreen);
    co_await Within(drawn(kBannerScreen));
    ads.showNative(Rect {140, 1000, 800, 400}, 0, 0, "Native_GameEnd");
    co_await Within(onScreen(nativeBlock));
    game.Scenes().NotifyScreenShown(kNativeScreen);
    co_await Within(drawn(kNativeScreen));
    ads.hideNative();

    // A rewarded video while its countdown runs, then with its close button.
    co_await Within([&ads] { return ads.isRewardReady(); });
    if (!ads.isRewardReady()) {
        Fail("no rewarded video became ready");
        co_return;
    }
    ads.ShowRewardBasedVideoWithKey(nullptr, "Tour");
    co_await Within(onScreen(panel));
    game.Scenes().NotifyScreenShown(kVideoScreen);
    co_await Within(drawn(kVideoScreen));
    co_await Within(onScreen(close));
    game.Scenes().NotifyScreenShown(kVideoEndedScreen);
    co_await Within(drawn(kVideoEndedScreen));
    if (!Tap(close))
        co_return;
    co_await Within([this] { return !game.Mediation().Showing(); });
}

// The name is taken by value because it has to live in the routine across both waits, the second
// of which refers to it. A picture that does not arrive in time is not reported here, and the
// caller carries on.
Routine ScreenshotTour::Shoot(std::string screen)
{
    // Popups pop in over half a second and amounts count up a little longer.
    co_await Wait(1.0);
    game.Scenes().NotifyScreenShown(screen);
    co_await Within([this, &screen] { return recorder.Captured(screen); });
}

Routine ScreenshotTour::RedPacketScreens(std::string set)
{
    RedEnvelopeManager& red = game.RedPackets();
    WithdrawalScreens* withdrawals = red.Withdrawals();
    if (!red.Screens() || !withdrawals) {
        Fail("the red-packet layer was not built");
        co_return;
    }
    using Popup = WithdrawalScreens::Popup;
    const auto name = [&set](std::string_view screen) { return fmt::format("RedPacket{}_{}", screen, set); };
    red.Show();
    red.RefreshState();
    if (PaoMaDengManager* marquee = game.Marquee())
        marquee->StartShowTips();
    // Without a cash server the client never starts and shows no floating button: the tour
    // puts up the one a started client would, so that its place is drawn too.
    const auto floating = [&red](bool redPacketWaiting) {
        if (!red.IsInit())
            red.Screens()->ShowFloating(redPacketWaiting, red.Texts().FloatingBalance(red.GetPlayerMoney()));
    };

    red.ShowHaveOneAnim();
    floating(true);
    co_await Wait(0.5); // the small red packet on its way down
    game.Scenes().NotifyScreenShown(name("Arrival"));
    co_await Within([&] { return recorder.Captured(name("Arrival")); });
    co_await Wait(1.5);
    red.ShowWaitOpen();
    co_await Wait(2.0); // its close button comes after two seconds
    co_await Shoot(name("WaitOpen"));
    red.ShowHaveOpen(35); // fen
    co_await Shoot(name("Credited"));
    red.CloseRedEnvelope();
    co_await Wait(0.5);
    red.GetCashHandler();
    co_await Shoot(name("Balance"));
    red.CloseRedEnvelope();
    co_await Wait(0.5);

    // The withdrawal popups, filled with invented values where a reply would fill them.
    withdrawals->Show(Popup::CashTips);
    co_await Shoot(name("CashTips"));
    withdrawals->Hide(Popup::CashTips);
    red.ShowFillInfo();
    withdrawals->NameInput().SetText("Quillon");
    withdrawals->AccountInput().SetText("quillon-pay-5531");
    co_await Shoot(name("FillInfo"));
    withdrawals->Hide(Popup::FillInfo);
    const bool chinese = set == "zh";
    withdrawals->SetText("acountText", chinese ? "quillon-pay-5531（已绑定）" : "quillon-pay-5531");
    withdrawals->SetText("idText", "W000000110077");
    withdrawals->Show(Popup::SubInfo);
    co_await Shoot(name("SubInfo"));
    withdrawals->Hide(Popup::SubInfo);
    if (red.LastCashRecord()) {
        red.OpenCashRecord();
    } else {
        const RedPacketTexts texts = red.Texts();
        withdrawals->SetText("recordID", texts.RecordId("W000000110077"));
        withdrawals->SetText("recordDate", texts.RecordDate("2026-12-25 10:30:00"));
        withdrawals->SetText("recordCashNum", texts.RecordCashNum(std::int64_t {red.CashLimit()} * 100));
        withdrawals->Show(Popup::CashRecord);
    }
    co_await Shoot(name("Record"));
    red.CloseInfo();
    co_await Wait(0.5);
    // The home panel with the ticker running and the floating button.
    floating(false);
    co_await Shoot(name("Home"));
}

Routine ScreenshotTour::Run()
{
    const auto drawn = [this](std::string_view screen) { return [this, screen] { return recorder.Captured(screen); }; };
    const auto settled = [this] { return !recorder.Pending(); };

    co_await Within(drawn(ScenesManager::kHomeScene));
    if (!recorder.Captured(ScenesManager::kHomeScene)) {
        Fail("the launch scene never came up");
        co_return;
    }
    // Play without consent only shows the toast; let it go before the next picture.
    if (!Tap(Path({kHomeRoot, HomeScene::kPlay})))
        co_return;
    co_await Within([this] { return !game.Tips().Playing(); });
    if (!Tap(Path({kHomeRoot, HomeScene::kPrivacyPolicy})) || !Tap(Path({kHomeRoot, HomeScene::kPlay})))
        co_return;
    // With server levels and no server the loading screen stays up and says so: the windows,
    // which lie above it, are still drawn, and the run reports what it could not reach.
    const GameServerWatch& server = game.ServerWatch();
    co_await Within([this, &server] { return recorder.Captured(ScenesManager::kMainScene) || server.Unreachable(); });
    if (game.Scenes().ActiveScene() != ScenesManager::kMainScene) {
        Fail("the main scene never became active");
        co_return;
    }
    const bool homePanelUp = recorder.Captured(ScenesManager::kMainScene);
    // The launch splash lies over everything while it runs; its picture is taken, then it goes.
    const MediationSdk& network = game.Mediation();
    co_await Within([&network] { return network.Showing().has_value(); });
    if (network.Showing() && network.Showing()->kind == MediationSdk::Kind::Splash) {
        co_await NextFrame {}; // drawn by the ads layer's next step
        game.Scenes().NotifyScreenShown(kSplashScreen);
        co_await Within(drawn(kSplashScreen));
    }
    co_await Within([&network] { return !network.Showing(); });
    if (!homePanelUp && server.Unreachable())
        unreached = "the game server cannot be reached, so the home panel, the settings popup and the level panel "
                    "were not drawn (start it with scripts/play, or play the built-in songs with --setting "
                    "Release=false)";
    else if (!homePanelUp)
        unreached = "the loading screen never closed, so the home panel, the settings popup and the level panel "
                    "were not drawn (server levels need a reachable server)";

    if (homePanelUp) {
        if (!Tap(Path({kHomePanel, MainScene::kSettingButton})))
            co_return;
        co_await Within(drawn(ScenesManager::kSettingPopupScreen));
        if (!Tap(Path({"Windows", "SettingPopup", SettingPopup::kCloseButton})))
            co_return;
    }

    if (LoadManager* loading = game.Loading();
        loading && !loading->Closed() && !recorder.Captured(ScenesManager::kLoadingScreen)) {
        loading->ShowLoadType(LoadingType::ConfigLoad);
        loading->ShowLoadProgress(0.6F);
        co_await Within(drawn(ScenesManager::kLoadingScreen));
        loading->HideLoadType(LoadingType::ConfigLoad);
    }

    UIManager& windows = game.Windows();
    for (std::size_t index = 0; index < kWindowTypeNames.size(); ++index) {
        const auto type = static_cast<WindowType>(index);
        // The result window comes up by playing the level, with the coins it really credits.
        if (recorder.Captured(WindowTypeName(type)) || (homePanelUp && type == WindowType::GameWinWindow))
            continue;
        // The tips window has content only for the network-error tip.
        const TipsWindowData netError(TipsType::NetError, "", "");
        // The bubble's window offers what a lives bubble offers.
        AdBubbleWindowData livesOffer;
        livesOffer.type = AdBubbleType::lives;
        // The congratulations window names what the first upgrade gives.
        CongratulationsWindowData upgradeGift;
        upgradeGift.reward = PlayerGrade::Describe(PlayerGrade::GiftOf(2));
        const UIEventData* record = nullptr;
        if (type == WindowType::TipsWindow)
            record = &netError;
        else if (type == WindowType::AdBubbleWindow)
            record = &livesOffer;
        else if (type == WindowType::CongratulationsWindow)
            record = &upgradeGift;
        windows.ShowWindow(type, record);
        co_await Within(drawn(WindowTypeName(type)));
        windows.HideWindow(type);
        co_await Within([&windows, type] { return !windows.IsShown(type); });
    }

    if (homePanelUp && game.Side().Homes()) {
        // The category carousel between two places: dragged a little way and let go, drawn
        // while it snaps; then put back, so nothing is left chosen.
        SongHomeManager& homes = *game.Side().Homes();
        PointerInput& pointer = game.GetEngine().Pointer();
        const Vec2 from = homes.Root()->WorldCenter();
        pointer.Down(from);
        for (int step = 1; step <= 10; ++step) {
            pointer.Move({from.x - 9.0F * static_cast<float>(step), from.y});
            co_await NextFrame();
        }
        pointer.Up({from.x - 90, from.y});
        co_await NextFrame();
        co_await NextFrame();
        game.Scenes().NotifyScreenShown(kCarouselScreen);
        co_await Within(drawn(kCarouselScreen));
        co_await Within([&homes] { return !homes.Flow().Snapping(); });
        homes.RefreshSongHomes(game.GetMain().currentSongType);
        co_await Within([this] { return !game.Tips().Playing(); });
    }

    // The wheel turning and the rank list with rows, with replies made up here: the tour asks
    // no server for a spin.
    if (!recorder.Captured(kWheelSpinScreen)) {
        windows.ShowWindow(WindowType::WheelWindow);
        co_await Within([&windows] { return windows.IsShown(WindowType::WheelWindow); });
        if (auto* wheel = dynamic_cast<WheelWindow*>(windows.FindWindow(WindowType::WheelWindow))) {
            GCData_Turntable_Trigger_v2 spin;
            spin.areaID = 2; // the small red packet: announced, nothing changes here
            spin.surplusTurntableNum = game.GetMain().wheelCount;
            wheel->StartWheel(spin);
            co_await Wait(1.6);
            game.Scenes().NotifyScreenShown(kWheelSpinScreen);
            co_await Within(drawn(kWheelSpinScreen));
            co_await Within([this] { return game.Tips().Playing(); });
            co_await Wait(TipsManager::kFadeInSeconds);
            game.Scenes().NotifyScreenShown(kWheelPrizeScreen);
            co_await Within(drawn(kWheelPrizeScreen));
            wheel->OnClose();
        } else {
            windows.HideWindow(WindowType::WheelWindow);
        }
        co_await Within([&windows] { return !windows.IsShown(WindowType::WheelWindow); });
        co_await Within([this] { return !game.Tips().Playing(); });
    }
    if (!recorder.Captured(kRankListScreen)) {
        windows.ShowWindow(WindowType::RankWindow);
        co_await Within([&windows] { return windows.IsShown(WindowType::RankWindow); });
        if (auto* rank = dynamic_cast<RankWindow*>(windows.FindWindow(WindowType::RankWindow))) {
            static constexpr std::array<const char*, 8> kNames {"歌神小王", "旋律猎手", "耳朵很灵", "麦霸", "夜听",
                "老歌迷", "节奏大师", "副歌狂人"};
            GCData_Rank list;
            list.selfRank = 12;
            for (int i = 0; i < 40; ++i)
                list.rankList.push_back(RankEntity {std::string(kNames[static_cast<std::size_t>(i) % kNames.size()]),
                    std::to_string(i % 10), 480.0 - 11 * i, 1});
            rank->GCData_RankHandler(list);
            co_await Wait(UIManager::kScaleInSeconds + 0.1);
            game.Scenes().NotifyScreenShown(kRankListScreen);
            co_await Within(drawn(kRankListScreen));
        }
        windows.HideWindow(WindowType::RankWindow);
        co_await Within([&windows] { return !windows.IsShown(WindowType::RankWindow); });
    }

    if (homePanelUp) {
        // A category chosen just before the start: its toast is still up as the level opens.
        game.Tips().ShowTips(SongHome::kSwitchedToast);
        if (!Tap(Path({kHomePanel, MainScene::kStartButton})))
            co_return;
        co_await Within(drawn(ScenesManager::kLevelPanelScreen));
        if (!recorder.Captured(ScenesManager::kLevelPanelScreen)) {
            Fail("the level panel never opened");
            co_return;
        }
        const std::string answer = fmt::format("Answer{}", game.Songs().CurrentAnswer());
        if (!Tap(Path({kLevelPanel, SongManager::kLevelRoot, "SongLevel/Answers", answer})))
            co_return;
        const std::string_view result = WindowTypeName(WindowType::GameWinWindow);
        // With red packets on, one may wait at the level's end before the result: its picture
        // is taken once its close button is there, and it is closed unopened.
        const auto redPacketShown = [this] {
            const RedEnvelopeScreens* screens = game.RedPackets().Screens();
            return screens && screens->WaitOpenUp();
        };
        co_await Within([&] { return recorder.Captured(result) || redPacketShown(); });
        if (redPacketShown()) {
            const std::string close = Path({kRedPacketLayer, RedEnvelopeScreens::kWaitOpenClose});
            co_await Within([&] {
                const Node* button = game.RedPackets().Screens()->At(RedEnvelopeScreens::kWaitOpenClose);
                return button && button->ActiveInHierarchy();
            });
            game.Scenes().NotifyScreenShown(kRedPacketScreen);
            co_await Within(drawn(kRedPacketScreen));
            if (!Tap(close))
                co_return;
        }
        co_await Within(drawn(result));
        if (!recorder.Captured(result)) {
            Fail("the right answer did not lead to the result window");
            co_return;
        }
        if (!Tap(Path({"Windows", result, "WindowContent/Next"})))
            co_return;
        co_await Within([&windows] { return !windows.IsShown(WindowType::GameWinWindow); });
        // The next level with the ad bubble drifting over it, however many level starts it
        // would wait for.
        ADBubbleManager& bubbles = game.AdBubbles();
        for (int start = 0; start < kBubbleStarts && !bubbles.Visible(); ++start)
            bubbles.ShowBubble();
        if (!bubbles.Visible()) {
            Fail("the ad bubble did not come up on the level screen");
            co_return;
        }
        game.Scenes().NotifyScreenShown(ADBubbleManager::kScreen);
        co_await Within(drawn(ADBubbleManager::kScreen));
        bubbles.HideBubble();
        if (!Tap(Path({kLevelPanel, PictureScene::kBackButton})))
            co_return;
        if (network.Started()) {
            AwaitRoutine ads {AdScreens()};
            co_await ads;
            if (done)
                co_return;
        }

        co_await RedPacketScreens("zh");
        // Overseas mode, once on, stays on: the second set comes last.
        RedEnvelopeManager& red = game.RedPackets();
        RedPacketConfig overseas = red.Config();
        overseas.isAbroad = true;
        red.Init(overseas, nullptr);
        co_await RedPacketScreens("overseas");
    }
    co_await Within(settled);
    if (!unreached.empty())
        Fail(unreached);
    done = true;
}
