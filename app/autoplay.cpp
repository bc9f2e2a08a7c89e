/*
 * Sets up optional picture taking, lets the bot play, and turns the outcome into an exit code. A
 * capture that cannot be created or a run that fails returns 1 before any summary is printed.
 */
#include "app/autoplay.h"

#include "app/options.h"
#include "app/screenshot_recorder.h"
#include "engine/backend/headless/headless_host.h"
#include "engine/backend/headless/screen_capture.h"
#include "game/bot/autoplay.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

int RunAutoplay(HeadlessHost& host, Game& game, const Options& options, std::uint64_t seed)
{
    // Declared before the recorder, which keeps a reference to it, so that it is destroyed after
    // it.
    std::unique_ptr<ScreenCapture> capture;
    std::optional<ScreenshotRecorder> recorder;
    if (!options.screenshots.empty()) {
        Result<std::unique_ptr<ScreenCapture>> made = ScreenCapture::Create(options.windowWidth, options.windowHeight);
        if (!made) {
            std::fprintf(stderr, "songquiz: %s\n", made.GetError().message.c_str());
            return 1;
        }
        capture = std::move(made.Value());
        recorder.emplace(game, *capture, options.screenshots, ScreenshotRecorder::ProcessStart());
    }
    std::function<bool()> holdTaps;
    if (recorder)
        holdTaps = [&recorder] { return recorder->Pending(); };
    Result<AutoplaySummary> summary
        = Autoplay(host, game, options.autoplay.value_or(0), seed, options.fast, std::move(holdTaps));
    if (!summary) {
        std::fprintf(stderr, "songquiz: %s\n", summary.GetError().message.c_str());
        return 1;
    }
    std::printf("%s\n", summary->ToJson().c_str());
    std::fflush(stdout);
    if (!recorder)
        return 0;
    for (const std::string& failure : recorder->Failures())
        std::fprintf(stderr, "songquiz: screenshots: %s\n", failure.c_str());
    // A finished run still exits with 1 if a picture could not be written; its summary is already
    // on stdout by then.
    return recorder->Failures().empty() ? 0 : 1;
}
