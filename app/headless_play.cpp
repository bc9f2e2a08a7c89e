#include "app/headless_play.h"

#include "app/options.h"
#include "app/run_loop.h"
#include "app/screenshot_recorder.h"
#include "app/screenshot_tour.h"
#include "engine/backend/headless/headless_host.h"
#include "engine/backend/headless/screen_capture.h"
#include "game/shell/game.h"

#include <cstdio>
#include <optional>

namespace {
// Taken while the program initialises, before main(): the origin of the logged draw times.
const ScreenshotRecorder::Clock::time_point kProcessStart = ScreenshotRecorder::Clock::now();
} // namespace

int PlayHeadless(HeadlessHost& host, Game& game, const Options& options)
{
    Result<std::unique_ptr<ScreenCapture>> capture = ScreenCapture::Create(options.windowWidth, options.windowHeight);
    if (!capture) {
        std::fprintf(stderr, "songquiz: %s\n", capture.GetError().message.c_str());
        return 1;
    }
    ScreenshotRecorder recorder(game, **capture, options.screenshots, kProcessStart);
    game.Start();
    std::optional<ScreenshotTour> tour;
    if (!options.screenshots.empty())
        tour.emplace(host, game, recorder);
    InstallStopSignals();
    const bool finished
        = RunHeadless(host, options.fast ? Pacing::Fast : Pacing::RealTime, [&tour] { return tour && tour->Done(); });
    if (!finished)
        return 0;
    if (!tour->Failure().empty()) {
        std::fprintf(stderr, "songquiz: screenshots: %s\n", tour->Failure().c_str());
        return 1;
    }
    for (const std::string& failure : recorder.Failures())
        std::fprintf(stderr, "songquiz: screenshots: %s\n", failure.c_str());
    return recorder.Failures().empty() ? 0 : 1;
}
