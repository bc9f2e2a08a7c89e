// The desktop game playing a level, for the frame-time benchmark: the window, the engine and
// the game exactly as songquiz runs them, through the launch scene and into the first built-in
// level by clicks put on SDL's queue the way the display server delivers a player's. Once the
// level's song plays (its spectrum moving, the competitors answering) it prints "level
// playing", records every frame for SECONDS and writes one line per frame run to OUT_FILE:
//   work_us interval_us
// work_us: from the frame's start to its end (game time, drawing, presenting); interval_us:
// from the last presented frame's end to this one's (0 for the first presented), or -1 when
// this frame presented nothing (its scene did not change). Then it closes the window and prints "level recorded"
// with the frames drawn whole and in part since launch, and "while recorded" with those of the recording alone.
//
// Usage: bench_desktop_level DATA_DIR ASSETS_DIR SECONDS OUT_FILE

#include "app/windowed_run.h"
#include "game_window.h"
#include "engine/backend/render/renderer.h"
#include "engine/backend/sdl/window_host.h"
#include "engine/core/settings.h"
#include "engine/platform/mediation_sdk.h"
#include "game/root/game.h"
#include "game/shell/home_scene.h"
#include "game/shell/load_manager.h"
#include "game/shell/scenes_manager.h"
#include "game/song/song_manager.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

long long Micros(FramePacer::Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

struct Sample {
    long long workUs;
    long long intervalUs;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: bench_desktop_level DATA_DIR ASSETS_DIR SECONDS OUT_FILE\n", stderr);
        return 2;
    }
    const double seconds = std::stod(argv[3]);
    const std::string outFile = argv[4];
    Paths paths = Paths::Resolve({argv[1], argv[2]});
    const std::unique_ptr<WindowHost> made = OpenGameWindow("bench_desktop_level", paths);
    if (!made)
        return 1;
    WindowHost& host = *made;
    using Clock = FramePacer::Clock;
    std::vector<Sample> samples;
    samples.reserve(static_cast<std::size_t>(seconds * 70) + 16); // no growing while recording
    bool recorded = false;
    Renderer::Stats atRecording; // the renderer's counts when the recording began
    {
        Game game(host.GetEngine());
        BindGameKeys(host, game);
        game.Start();
        LaunchWalk walk;
        const std::string start = "Panels/" + std::string(ScenesManager::kMainScene) + "/HomePanel/startFillGame";
        enum class Stage { Launch, Home, Level, Recording } stage = Stage::Launch;
        Clock::time_point lastClick = Clock::now();
        Clock::time_point recordFrom;
        Clock::time_point lastSampled;
        std::optional<Clock::time_point> lastPresent;
        const auto since = [](Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); };
        while (host.Step()) {
            Scene& scene = host.GetEngine().GetScene();
            if (stage == Stage::Launch) {
                if (walk.Step(host, game))
                    stage = Stage::Home;
            } else if (stage == Stage::Home) {
                // The start button once the home panel shows with nothing over it; clicked again
                // now and then until the level opens (its song may still be on its way).
                const bool ready = game.Scenes().ActiveScene() == ScenesManager::kMainScene
                    && !(game.Loading() && game.Loading()->Visible()) && !game.Mediation().Showing();
                if (game.Scenes().LevelPanelOpen()) {
                    stage = Stage::Level;
                } else if (ready && since(lastClick) > 0.5) {
                    if (Node* button = scene.Find(start); button && button->ActiveInHierarchy()) {
                        host.PushClick(button->WorldCenter());
                        lastClick = Clock::now();
                    }
                }
            } else if (stage == Stage::Level && game.Songs().Audio().IsPlaying()) {
                std::puts("level playing");
                std::fflush(stdout);
                stage = Stage::Recording;
                atRecording = host.GetRenderer().GetStats();
                recordFrom = Clock::now();
                lastSampled = recordFrom;
            } else if (stage == Stage::Recording) {
                const WindowHost::FrameTimes& frame = host.LastFrame();
                if (frame.began > lastSampled) {
                    // A frame ran in this step.
                    lastSampled = frame.began;
                    long long interval = -1;
                    if (frame.presented) {
                        interval = lastPresent ? Micros(frame.ended - *lastPresent) : 0;
                        lastPresent = frame.ended;
                    }
                    samples.push_back({Micros(frame.ended - frame.began), interval});
                }
                if (since(recordFrom) >= seconds) {
                    recorded = true;
                    break;
                }
            }
        }
        UnbindGameKeys(host);
    }
    if (!recorded) {
        std::fputs("bench_desktop_level: the window closed before the level was recorded\n", stderr);
        return 1;
    }
    std::FILE* out = std::fopen(outFile.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "bench_desktop_level: cannot write %s\n", outFile.c_str());
        return 1;
    }
    for (const Sample& sample : samples)
        std::fprintf(out, "%lld %lld\n", sample.workUs, sample.intervalUs);
    std::fclose(out);
    const Renderer::Stats stats = host.GetRenderer().GetStats();
    std::printf("level recorded: %zu frames run; in all %llu presented, %zu drawn whole, %zu in part (%zu of them "
                "from the kept underlay)\n",
        samples.size(), static_cast<unsigned long long>(host.FramesPresented()), stats.wholeFrames, stats.partFrames,
        stats.underlaidFrames);
    std::printf("while recorded: %zu drawn whole, %zu in part\n", stats.wholeFrames - atRecording.wholeFrames,
        stats.partFrames - atRecording.partFrames);
    return 0;
}
