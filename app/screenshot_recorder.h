#pragma once

#include "engine/core/frame_loop.h"
#include "engine/core/subscription.h"
#include "game/tour/screenshot_tour.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Game;
class ScreenCapture;

/// Draws every screen and window of a headless run the first time it comes up, once it has
/// settled (a window after its pop-in), and saves the picture as "<screen name>.png" when it
/// has a folder: Home.png, MainScene.png, SettingPopup.png, TipsWindow.png... A scene under
/// the loading screen waits until the loading screen has gone. The first
/// drawing of each screen is logged with the time since the process started.
class ScreenshotRecorder final : public ScreenRecord {
public:
    using Clock = std::chrono::steady_clock;

    /// game and capture outlive this; folder empty draws without saving.
    ScreenshotRecorder(
        Game& game, ScreenCapture& capture, std::filesystem::path folder, Clock::time_point processStart);

    /// When the process started, taken before main(): the origin of the logged draw times.
    [[nodiscard]] static Clock::time_point ProcessStart();

    /// Whether the screen has been drawn (and saved) already.
    [[nodiscard]] bool Captured(std::string_view screen) const override { return captured.contains(std::string(screen)); }
    /// Screens shown that are still waiting to settle.
    [[nodiscard]] bool Pending() const override { return !pending.empty(); }
    /// Called with the screen's name right after each screen is drawn, while the scene is
    /// still as drawn (checks of the layout hook in here).
    void SetOnDrawn(std::function<void(std::string_view screen)> listener) { onDrawn = std::move(listener); }
    /// Files that could not be written, with the reason.
    [[nodiscard]] const std::vector<std::string>& Failures() const { return failures; }

    /// Time a window needs to settle before it is drawn: the pop-in, or the window's own
    /// entrance for the kinds that appear at once.
    static constexpr double kWindowSettleSeconds = 1.0;
    /// The level panel's content may build itself in over its first moments.
    static constexpr double kLevelPanelSettleSeconds = 0.6;

private:
    struct Shot {
        std::string screen;
        double dueTime;
    };
    void Schedule(std::string screen, double settleSeconds);
    /// Whether the screen is hidden under the loading screen, so its picture waits.
    [[nodiscard]] bool Covered(std::string_view screen) const;
    void Step();

    Game& game;
    ScreenCapture& capture;
    std::filesystem::path folder;
    Clock::time_point processStart;
    std::vector<Shot> pending;
    std::set<std::string, std::less<>> captured;
    std::vector<std::string> failures;
    std::function<void(std::string_view)> onDrawn;
    Subscription screens;
    Subscription windows;
    StepHandle step;
};
