// songquiz-server: the reference peers of the game on one machine. Parses the command line,
// starts the server with its standard modules and runs until interrupted.

#include "engine/core/log.h"
#include "server/reference_server.h"
#include "server/report_routes.h"
#include "server/server_database.h"
#include "server/shipped_files.h"
#include "songquiz/version.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

namespace {

/// The config document of the data folder the options name, or of the one shipped with the
/// executable; an error when a folder named on the command line holds none (a typo would
/// otherwise serve no config at all).
Result<std::filesystem::path> DefaultConfig(const ServerOptions& options)
{
    const std::filesystem::path dir = options.dataDir.empty() ? ShippedFiles::ServerData() : options.dataDir;
    std::error_code error;
    const std::filesystem::path candidate = dir / "GameConfig.json";
    if (!dir.empty() && std::filesystem::is_regular_file(candidate, error))
        return candidate;
    if (!options.dataDir.empty())
        return Error {fmt::format("--data {}: no GameConfig.json there", options.dataDir.string())};
    return std::filesystem::path {};
}

/// Prints the stored reports of a database, opened read-only (a server may be writing to it);
/// a file must exist (an empty path would open a fresh database in memory and print nothing,
/// hiding a typo).
int DumpEvents(const std::filesystem::path& file)
{
    if (!ServerDatabase::IsPostgresTarget(file.native()) && !std::filesystem::is_regular_file(file)) {
        std::fprintf(stderr, "songquiz-server: %s is not a database file\n", file.c_str());
        return 1;
    }
    Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open(file, ServerDatabase::OpenOptions {.connections = 1, .readOnly = true});
    if (!database) {
        std::fprintf(stderr, "songquiz-server: %s\n", database.GetError().message.c_str());
        return 1;
    }
    if (Result<void> dumped = ReportRoutes::DumpEvents(**database, std::cout); !dumped) {
        std::fprintf(stderr, "songquiz-server: %s\n", dumped.GetError().message.c_str());
        return 1;
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Result<ServerOptions> parsed = ServerOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::fprintf(stderr, "songquiz-server: %s (songquiz-server --help lists the options)\n",
            parsed.GetError().message.c_str());
        return 2;
    }
    ServerOptions options = std::move(*parsed);
    if (options.help) {
        std::fputs(ServerOptions::Usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("songquiz-server %s\n", kSongquizVersion);
        return 0;
    }
    if (!options.dumpEvents.empty())
        return DumpEvents(options.dumpEvents);
    if (options.config.empty()) {
        Result<std::filesystem::path> config = DefaultConfig(options);
        if (!config) {
            std::fprintf(stderr, "songquiz-server: %s\n", config.GetError().message.c_str());
            return 1;
        }
        options.config = *config;
    }

    // Every thread made from here on inherits the blocked signals, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    if (!server) {
        std::fprintf(stderr, "songquiz-server: %s\n", server.GetError().message.c_str());
        return 1;
    }
    if (Result<void> added = AddStandardModules(**server); !added) {
        std::fprintf(stderr, "songquiz-server: %s\n", added.GetError().message.c_str());
        return 1;
    }
    if (Result<void> started = (*server)->Start(); !started) {
        std::fprintf(stderr, "songquiz-server: %s\n", started.GetError().message.c_str());
        return 1;
    }
    if (options.config.empty())
        Log::Warning("songquiz-server: no config document to serve (--config)");

    int received = 0;
    sigwait(&stopSignals, &received);
    Log::Info("songquiz-server: stopping");
    (*server)->Stop();
    return 0;
}
