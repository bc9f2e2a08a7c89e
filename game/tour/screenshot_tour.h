#pragma once

#include "engine/core/routine.h"

#include <functional>
#include <string>
#include <string_view>

class Game;
class DrivenHost;

/// What the tour waits on: which screens have had their picture taken, and whether one is
/// still due.
class ScreenRecord {
public:
    virtual ~ScreenRecord() = default;
    [[nodiscard]] virtual bool Captured(std::string_view screen) const = 0;
    [[nodiscard]] virtual bool Pending() const = 0;
};

/// Walks a headless game through every screen so a recorder draws each one: the launch
/// scene (play refused without consent, then passed), the home panel, the settings popup, the
/// loading screen, every window type and the level panel, where it names the right song to
/// bring up the result window as a player would (closing the red packet that may wait before
/// it). Taps go through the real UI where a player would tap; what no button of this build
/// opens (the loading screen before a config manager shows it, most window types, the ads) is
/// opened through its manager.
class ScreenshotTour {
public:
    /// host, game and recorder outlive this; the tour starts at once.
    ScreenshotTour(DrivenHost& host, Game& game, const ScreenRecord& recorder);

    [[nodiscard]] bool Done() const { return done; }
    /// Empty when every step worked.
    [[nodiscard]] const std::string& Failure() const { return failure; }

    /// Pictures of moments rather than screens: the carousel snapping after a drag, the
    /// wheel turning and its prize announced, the rank list with rows.
    static constexpr std::string_view kCarouselScreen = "CarouselSnapping";
    static constexpr std::string_view kWheelSpinScreen = "WheelSpinning";
    static constexpr std::string_view kWheelPrizeScreen = "WheelPrize";
    static constexpr std::string_view kRankListScreen = "RankList";

    /// Game time one step may take before the tour gives up.
    static constexpr double kStepSeconds = 30;
    /// Level starts offered to the ad bubble before the tour gives up on its picture.
    static constexpr int kBubbleStarts = 100;
    // The ad screens, drawn when the simulated network has the app's account.
    static constexpr std::string_view kSplashScreen = "AdSplash";
    static constexpr std::string_view kBannerScreen = "AdBanner";
    static constexpr std::string_view kNativeScreen = "AdNative";
    static constexpr std::string_view kVideoScreen = "AdVideo";
    static constexpr std::string_view kVideoEndedScreen = "AdVideoEnded";

private:
    Routine Run();
    /// The banner, a native block and a rewarded video, after the level.
    Routine AdScreens();
    /// Every red-packet and withdrawal screen in one text set ("zh" or "overseas").
    Routine RedPacketScreens(std::string set);
    /// Lets a screen settle, then has the recorder draw it.
    Routine Shoot(std::string screen);
    /// Waits until the condition holds or the step's time is up.
    [[nodiscard]] Until Within(std::function<bool()> condition) const;
    [[nodiscard]] bool Tap(std::string_view path);
    void Fail(std::string message);

    DrivenHost& host;
    Game& game;
    const ScreenRecord& recorder;
    std::string failure;
    std::string unreached; // screens the run could not get to, reported at its end
    bool done = false;
    RoutineOwner routines; // last: stopped before the members the routine uses go
};
