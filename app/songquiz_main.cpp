// The game: parses the command line, builds the engine on the chosen backend and the game on
// it, and runs frames until the player (or the bot) is done.

#include "app/autoplay.h"
#include "app/console_notices.h"
#include "app/headless_play.h"
#include "app/options.h"
#include "app/run_loop.h"
#include "app/windowed_run.h"
#include "engine/backend/headless/headless_host.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/storage/paths.h"
#include "game/root/game.h"
#include "songquiz/version.h"

#include <chrono>
#include <malloc.h>
#include <cstdio>
#include <random>

namespace {

LogLevel ToLevel(const std::string& name)
{
    if (name == "warning")
        return LogLevel::Warning;
    if (name == "error")
        return LogLevel::Error;
    return LogLevel::Info;
}

Result<Settings> LoadSettings(const Paths& paths, const Options& options)
{
    Result<Settings> settings = Settings::Load(paths.AssetsDir() / "Configs" / "Settings.json");
    if (!settings)
        return settings.GetError();
    for (const std::string& assignment : options.settings) {
        if (Result<void> applied = settings->Override(assignment); !applied)
            return applied.GetError();
    }
    return settings;
}

std::uint64_t PickSeed(const Options& options)
{
    if (options.seed)
        return *options.seed;
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

int RunHeadlessGame(const Options& options, Paths paths, Settings settings)
{
    HeadlessHost::Options hostOptions;
    hostOptions.paths = std::move(paths);
    hostOptions.settings = std::move(settings);
    const std::uint64_t seed = PickSeed(options);
    hostOptions.seed = seed;
    // Headless runs keep the wall clock in step with the frames they run, so --fast runs
    // see the same timers as real ones; they start at the real date and time.
    hostOptions.start = std::chrono::time_point_cast<WallClock::TimePoint::duration>(SystemWallClock().UtcNow());
    hostOptions.localOffset = SystemWallClock().LocalOffset();
    // A screenshot run plays a fresh game in memory, unless it names its data folder: the
    // player's saved game stays untouched and one seed draws the same pictures every time.
    hostOptions.inMemoryStore = !options.screenshots.empty() && options.dataDir.empty();
    Result<std::unique_ptr<HeadlessHost>> host = HeadlessHost::Create(std::move(hostOptions));
    if (!host) {
        std::fprintf(stderr, "songquiz: %s\n", host.GetError().message.c_str());
        return 1;
    }
    Game game((*host)->GetEngine());
    const ConsoleNotices notices = PrintConsoleNotices(game);
    if (options.autoplay)
        return RunAutoplay(**host, game, options, seed);
    return PlayHeadless(**host, game, options);
}

} // namespace

int main(int argc, char** argv)
{
    // Decoded songs are buffers of several megabytes that come and go level by level. glibc
    // raises its mapping threshold once the first of them is freed and then carves the later
    // ones out of the heap, where the holes they leave stay resident; with the threshold fixed
    // every such buffer has a mapping of its own that goes back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    Result<Options> parsed = Options::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::fprintf(stderr, "songquiz: %s (songquiz --help lists the options)\n", parsed.GetError().message.c_str());
        return 2;
    }
    const Options& options = *parsed;
    if (options.help) {
        std::fputs(Options::Usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("songquiz %s\n", kSongquizVersion);
        return 0;
    }
    Log::SetConsoleLevel(ToLevel(options.logLevel));

    Paths paths = Paths::Resolve({options.dataDir, options.assetsDir});
    Result<Settings> settings = LoadSettings(paths, options);
    if (!settings) {
        std::fprintf(stderr, "songquiz: %s\n", settings.GetError().message.c_str());
        return 1;
    }
    // The bot plays headless.
    if (!options.headless && !options.autoplay)
        return RunWindowedGame(options, std::move(paths), std::move(*settings), PickSeed(options));
    return RunHeadlessGame(options, std::move(paths), std::move(*settings));
}
