/*
 * Plays a headless game without the bot, with a recorder drawing its screens and, when a
 * screenshot folder is given, a tour that decides when the run is over.
 */
#include "app/headless_play.h"

#include "app/options.h"
#include "app/run_loop.h"
#include "app/screenshot_recorder.h"
#include "game/tour/screenshot_tour.h"
#include "engine/backend/headless/headless_host.h"
#include "engine/backend/headless/screen_capture.h"
#include "game/root/game.h"
#include "game/shell/scenes_manager.h"

#include <cstdio>
#include <optional>

int PlayHeadless(HeadlessHost& host, Game& game, const Options& options)
{
    Result<std::unique_ptr<ScreenCapture>> capture = ScreenCapture::Create(options.windowWidth, options.windowHeight);
    if (!capture) {
        std::fprintf(stderr, "songquiz: %s\n", capture.GetError().message.c_str());
        return 1;
    }
    // Built before the game starts, so that its subscriptions also catch the screens shown during
    // the start. An empty folder makes it draw without saving.
    ScreenshotRecorder recorder(game, **capture, options.screenshots, ScreenshotRecorder::ProcessStart());
    game.Start();
    std::optional<ScreenshotTour> tour;
    if (!options.screenshots.empty())
        tour.emplace(host, game, recorder);
    InstallStopSignals();
    const ScenesManager& scenes = game.Scenes();
    // Songs download and decode in real time: a fast run waits for them rather than letting the
    // tour's steps time out in game time meanwhile.
    const auto outstanding = [&game] { return game.AwaitingRealTimeWork(); };
    // Without a tour only a main scene failure or a signal ends the loop.
    const bool finished = RunHeadless(host, options.fast ? Pacing::Fast : Pacing::RealTime,
        [&tour, &scenes] { return (tour && tour->Done()) || !scenes.MainSceneFailure().empty(); }, outstanding);
    // Being asked to end by a signal counts as a normal end, even with the tour half done.
    if (!finished)
        return 0;
    // Told on stderr as it happened.
    if (!scenes.MainSceneFailure().empty())
        return 1;
    // The tour exists here: the loop finished without a scene failure, which leaves only the tour
    // being done.
    if (!tour->Failure().empty()) {
        std::fprintf(stderr, "songquiz: screenshots: %s\n", tour->Failure().c_str());
        return 1;
    }
    for (const std::string& failure : recorder.Failures())
        std::fprintf(stderr, "songquiz: screenshots: %s\n", failure.c_str());
    return recorder.Failures().empty() ? 0 : 1;
}
