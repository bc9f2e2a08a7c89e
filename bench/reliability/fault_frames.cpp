// Frame times of a fresh game whose every request goes through a misbehaving proxy, one fault
// after another, against the same game with the proxy passing everything: a frame must never
// wait on the network, so the 99th percentile should stay within 2x of the fault-free run.
// Each run is 10 s of frames paced to 1/60 s, from the start (config, login, levels, songs).
// Usage: bench_fault_frames [SECONDS_PER_FAULT]
#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "engine/storage/paths.h"
#include "game/root/game.h"
#include "server/reference_server.h"
#include "server/server_options.h"
#include "tests/engine/net/test_certificate.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/game/test_game.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Fault = FaultProxy::Fault;

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

/// Frame times in ms of a game started behind a proxy with this fault.
std::vector<double> Run(Fault fault, double seconds)
{
    TempDir folder;
    std::filesystem::create_directories(folder / "stranger");
    TestCertificate stranger;
    if (!stranger.Make(folder / "stranger"))
        std::abort();
    FaultProxy proxy(0, stranger.certificate, stranger.key);
    const std::string origin = "http://127.0.0.1:" + std::to_string(proxy.Port());
    ServerOptions options;
    options.port = 0;
    options.origin = origin;
    options.config = SourceDir() / "server" / "data" / "GameConfig.json";
    auto server = ReferenceServer::Create(options);
    if (!server || !AddStandardModules(**server).Ok() || !(*server)->Start().Ok())
        std::abort();
    proxy.SetUpstream((*server)->Port());
    proxy.Set(fault);

    Result<Settings> settings = Settings::Load(BuildDir() / "assets" / "Configs" / "Settings.json");
    if (!settings)
        std::abort();
    settings->Set("serverHost", origin);
    settings->Set("Release", "true");
    TestGame::Options gameOptions;
    gameOptions.dataDir = folder / "data";
    gameOptions.settings = std::move(*settings);
    TestGame game(std::move(gameOptions));
    std::vector<double> times;
    const int frames = static_cast<int>(seconds * 60);
    for (int frame = 0; frame < frames; ++frame) {
        const auto start = Clock::now();
        game.Host().Frame();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_until(start + std::chrono::microseconds(16'667));
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    Log::SilenceConsole();
    const std::vector<double> clean = Run(Fault::None, seconds);
    const double cleanP99 = Percentile(clean, 0.99);
    std::printf("%-16s p50 %7.3f ms  p99 %7.3f ms  max %8.3f ms\n", "none", Percentile(clean, 0.5), cleanP99,
        Percentile(clean, 1.0));
    for (Fault fault : {Fault::Refuse, Fault::BlackHole, Fault::Delay, Fault::CutMidBody, Fault::Drip,
             Fault::ServerError, Fault::HugeBody, Fault::RedirectFile, Fault::RedirectFtp}) {
        const std::vector<double> times = Run(fault, seconds);
        const double p99 = Percentile(times, 0.99);
        std::printf("%-16s p50 %7.3f ms  p99 %7.3f ms  max %8.3f ms  p99 %.2fx the fault-free run\n",
            FaultProxy::Name(fault), Percentile(times, 0.5), p99, Percentile(times, 1.0), p99 / cleanP99);
    }
    return 0;
}
