/*
 * Queues a shot when the game reports a screen or window and draws it in a later render step, once
 * its settling time has passed and the loading screen is out of the way. Each name is drawn once:
 * Schedule turns away names already waiting or captured. All times for settling are game time,
 * while the logged durations are wall time.
 */
#include "app/screenshot_recorder.h"

#include "engine/backend/headless/screen_capture.h"
#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "game/root/game.h"
#include "game/shell/load_manager.h"
#include "game/shell/scenes_manager.h"
#include "game/shell/ui_manager.h"

#include <algorithm>

namespace {
// Initialised with the program's other globals, ahead of main().
const ScreenshotRecorder::Clock::time_point kProcessStart = ScreenshotRecorder::Clock::now();
} // namespace

ScreenshotRecorder::Clock::time_point ScreenshotRecorder::ProcessStart() { return kProcessStart; }

// The three callbacks hold this, so the recorder has to stay where it was built.
ScreenshotRecorder::ScreenshotRecorder(
    Game& game, ScreenCapture& capture, std::filesystem::path folder, Clock::time_point processStart)
    : game(game)
    , capture(capture)
    , folder(std::move(folder))
    , processStart(processStart)
{
    screens = game.Scenes().OnScreenShown([this](std::string_view screen) {
        Schedule(std::string(screen), screen == ScenesManager::kLevelPanelScreen ? kLevelPanelSettleSeconds : 0.0);
    });
    windows = game.Windows().OnWindowShown([this](WindowType type) {
        Schedule(std::string(WindowTypeName(type)), kWindowSettleSeconds);
    });
    // Drawn after everything else of the frame has changed the scene.
    step = game.GetEngine().Loop().AddStep(FrameOrder::kRender, [this] { Step(); });
}

// A window shown at game time 12.0 becomes due at 13.0. Showing it again meanwhile does not push
// that back.
void ScreenshotRecorder::Schedule(std::string screen, double settleSeconds)
{
    const auto same = [&screen](const Shot& request) { return request.screen == screen; };
    if (Captured(screen) || std::any_of(pending.begin(), pending.end(), same))
        return;
    pending.push_back({std::move(screen), game.GetEngine().Clock().Time() + settleSeconds});
}

bool ScreenshotRecorder::Covered(std::string_view screen) const
{
    // The loading screen lies over the scenes and panels, under the windows.
    const bool scene = screen == ScenesManager::kHomeScene || screen == ScenesManager::kMainScene
        || screen == ScenesManager::kLevelPanelScreen;
    // With no loading manager nothing counts as covered.
    const LoadManager* loading = game.Loading();
    return scene && loading && loading->Visible();
}

// Due shots are moved to a list of their own before drawing, so a listener that causes a new
// Schedule does not disturb the loop.
void ScreenshotRecorder::Step()
{
    const double now = game.GetEngine().Clock().Time();
    std::vector<Shot> due;
    std::erase_if(pending, [&](const Shot& request) {
        // The small tolerance lets a clock that rounding leaves at 12.9999999999 satisfy a due
        // time of 13.0 instead of waiting another frame. A covered shot stays queued, however late
        // it is.
        if (request.dueTime > now + 1e-9 || Covered(request.screen))
            return false;
        due.push_back(request);
        return true;
    });
    for (const Shot& request : due) {
        const Clock::time_point drawStart = Clock::now();
        Scene& scene = game.GetEngine().GetScene();
        if (folder.empty()) {
            capture.Draw(scene);
        } else {
            const std::filesystem::path file = folder / (request.screen + ".png");
            if (Result<void> saved = capture.Save(scene, file); !saved) {
                failures.push_back(fmt::format("{}: {}", file.string(), saved.GetError().message));
                Log::Error("screenshots: {}", failures.back());
            }
        }
        // Marked even when saving failed: the failure is kept once and the picture is not tried
        // again.
        captured.insert(request.screen);
        if (onDrawn)
            onDrawn(request.screen);
        const Clock::time_point drawEnd = Clock::now();
        Log::Info("screenshots: {} drawn {:.1f} ms after start (drawn in {:.1f} ms)", request.screen,
            std::chrono::duration<double, std::milli>(drawEnd - processStart).count(),
            std::chrono::duration<double, std::milli>(drawEnd - drawStart).count());
    }
}
