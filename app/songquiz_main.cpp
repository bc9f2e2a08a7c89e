// The game: parses the command line, builds the engine on the chosen backend and the game on
// it, and runs frames until the player (or the bot) is done.

#include "app/options.h"
#include "app/run_loop.h"
#include "engine/backend/headless/headless_host.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/storage/paths.h"
#include "game/shell/game.h"

#include <chrono>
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
    hostOptions.seed = PickSeed(options);
    // Headless runs keep the wall clock in step with the frames they run, so --fast runs
    // see the same timers as real ones; they start at the real date and time.
    hostOptions.start = std::chrono::time_point_cast<WallClock::TimePoint::duration>(SystemWallClock().UtcNow());
    hostOptions.localOffset = SystemWallClock().LocalOffset();
    Result<std::unique_ptr<HeadlessHost>> host = HeadlessHost::Create(std::move(hostOptions));
    if (!host) {
        std::fprintf(stderr, "songquiz: %s\n", host.GetError().message.c_str());
        return 1;
    }
    Game game((*host)->GetEngine());
    game.Start();
    InstallStopSignals();
    RunHeadless(**host, options.fast ? Pacing::Fast : Pacing::RealTime, [] { return false; });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Result<Options> parsed = Options::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::fprintf(stderr, "songquiz: %s\n\n%s", parsed.GetError().message.c_str(), Options::Usage().c_str());
        return 2;
    }
    const Options& options = *parsed;
    if (options.help) {
        std::fputs(Options::Usage().c_str(), stdout);
        return 0;
    }
    Log::SetConsoleLevel(ToLevel(options.logLevel));

    Paths paths = Paths::Resolve({options.dataDir, options.assetsDir});
    Result<Settings> settings = LoadSettings(paths, options);
    if (!settings) {
        std::fprintf(stderr, "songquiz: %s\n", settings.GetError().message.c_str());
        return 1;
    }
    if (!options.headless) {
        std::fputs("songquiz: this build has no window backend yet; run with --headless\n", stderr);
        return 1;
    }
    return RunHeadlessGame(options, std::move(paths), std::move(*settings));
}
