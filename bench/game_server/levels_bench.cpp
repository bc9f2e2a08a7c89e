// Levels from the game server, measured on a whole headless game:
//
//   levels_bench ready URL [RUNS]   from a level reply to its song being ready to play (download
//                                   of URL over the network and decode), median and best of RUNS
//   levels_bench frames             frame time while three song downloads and a decode run in the
//                                   background, against idle frames (p50, p99, max)
//
// The whole-process comparisons (curl piped into mpg123, wrk on the server) are in
// levels_bench.sh beside this file.

#include "engine/audio/mp3_decoder.h"
#include "engine/backend/headless/headless_host.h"
#include "engine/runtime/engine.h"
#include "game/root/game.h"
#include "game/shell/gameplay_constants.h"
#include "game/song/song_data_manager.h"
#include "server/game_server_routes.h"
#include "server/reference_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

/// A game with no scenes started, on a data folder of its own, as the cache sees it.
struct Headless {
    Headless()
    {
        folder = std::filesystem::temp_directory_path() / fmt::format("songquiz-bench-{}", ::getpid());
        std::filesystem::remove_all(folder);
        HeadlessHost::Options options;
        options.paths = Paths(folder, SQ_ASSETS_DIR);
        options.inMemoryStore = true;
        auto made = HeadlessHost::Create(std::move(options));
        if (!made)
            throw std::runtime_error(made.GetError().message);
        host = std::move(made.Value());
        game = std::make_unique<Game>(host->GetEngine());
        // Past the first start: the loading screen is not driven.
        game->Constants().isNetworkLoad = true;
        game->Constants().isSongLoad = true;
    }
    ~Headless()
    {
        game.reset();
        host.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<Game> game;
};

int Ready(const std::string& url, int runs)
{
    Headless headless;
    SongDataManager& cache = headless.game->SongCache();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        bool done = false;
        bool ok = false;
        const auto start = Clock::now();
        cache.LoadSong(Song {1000 + run, fmt::format("0_{}", 1000 + run), url, {}},
            [&](Song song) { done = true; ok = !song.levelClip.Empty(); }, [&](Song) { done = true; });
        // Frames without pause, so a completion is taken the moment it is there.
        while (!done)
            headless.host->Frame();
        times.push_back(Milliseconds(Clock::now() - start));
        if (!ok) {
            std::fprintf(stderr, "levels_bench: %s did not load\n", url.c_str());
            return 1;
        }
    }
    std::printf("reply to song ready: median %.1f ms, best %.1f ms over %d runs\n", Percentile(times, 0.5),
        Percentile(times, 0.0), runs);
    return 0;
}

/// Frame times of `count` frames, each paced to 1/60 s of real time like a window would be.
std::vector<double> MeasureFrames(Headless& headless, int count, const std::function<void()>& between)
{
    std::vector<double> times;
    for (int frame = 0; frame < count; ++frame) {
        const auto start = Clock::now();
        headless.host->Frame();
        const auto spent = Clock::now() - start;
        times.push_back(Milliseconds(spent));
        between();
        std::this_thread::sleep_until(start + std::chrono::microseconds(16'667));
    }
    return times;
}

int Frames()
{
    ServerOptions options;
    options.port = 0;
    auto server = ReferenceServer::Create(options);
    if (!server)
        throw std::runtime_error(server.GetError().message);
    auto catalog = SongCatalog::Generate(std::filesystem::path(SQ_ASSETS_DIR) / "LocalMusic");
    if (!catalog)
        throw std::runtime_error(catalog.GetError().message);
    // A line slow enough that every download lasts a second or so.
    GameServerRoutes::Options slow;
    slow.chunkBytes = 16 << 10;
    slow.chunkDelay = std::chrono::milliseconds(40);
    (*server)->AddModule(std::make_unique<GameServerRoutes>(std::move(catalog.Value()), slow));
    if (Result<void> started = (*server)->Start(); !started)
        throw std::runtime_error(started.GetError().message);

    Headless headless;
    SongDataManager& cache = headless.game->SongCache();
    Mp3Decoder& decoder = headless.host->GetEngine().Decoder();
    constexpr int kFrames = 900;
    const std::vector<double> idle = MeasureFrames(headless, kFrames, [] { });

    // Loaded songs and clips are kept to the end: dropping a decoded song frees megabytes, which
    // the game does at a level change, not while it downloads.
    std::vector<Song> kept;
    std::vector<AudioClip> keptClips;
    int next = 0;
    int downloads = 0;
    int decodes = 0;
    int finished = 0;
    const auto startDownload = [&] {
        const int level = 1 + next++;
        ++downloads;
        cache.LoadSong(Song {level, fmt::format("1_{}", level), fmt::format("{}/songs/1/{}.mp3", (*server)->Origin(), level), {}},
            [&](Song song) {
                --downloads;
                ++finished;
                kept.push_back(std::move(song));
            },
            [&](Song) { --downloads; });
    };
    const auto startDecode = [&] {
        ++decodes;
        decoder.DecodeFileAsync(std::filesystem::path(SQ_ASSETS_DIR) / "LocalMusic" / "2_5.text", "bench",
            [&](Result<AudioClip> clip) {
                --decodes;
                if (clip)
                    keptClips.push_back(std::move(clip.Value()));
            });
    };
    const std::vector<double> busy = MeasureFrames(headless, kFrames, [&] {
        while (downloads < 3)
            startDownload();
        if (decodes < 1)
            startDecode();
    });
    std::printf("idle frames:       p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", Percentile(idle, 0.5),
        Percentile(idle, 0.99), Percentile(idle, 1.0));
    std::printf("3 downloads+decode: p50 %.3f ms, p99 %.3f ms, max %.3f ms (%d songs loaded meanwhile)\n",
        Percentile(busy, 0.5), Percentile(busy, 0.99), Percentile(busy, 1.0), finished);
    std::printf("p99 difference: %.3f ms\n", Percentile(busy, 0.99) - Percentile(idle, 0.99));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        if (arguments.size() >= 2 && arguments[0] == "ready")
            return Ready(arguments[1], arguments.size() >= 3 ? std::stoi(arguments[2]) : 10);
        if (!arguments.empty() && arguments[0] == "frames")
            return Frames();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "levels_bench: %s\n", failure.what());
        return 1;
    }
    std::fputs("usage: levels_bench ready URL [RUNS] | levels_bench frames\n", stderr);
    return 2;
}
