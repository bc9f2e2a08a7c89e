#pragma once

#include "engine/backend/headless/headless_host.h"
#include "game/shell/game.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <memory>

/// A whole game on the headless host: manual clocks, null audio, the built assets, and a data
/// folder of its own (a fresh temporary one unless given, so a test can "restart" the game on
/// the same folder by making a second TestGame on it).
class TestGame {
public:
    struct Options {
        std::filesystem::path dataDir; // empty: a fresh temporary folder
        WallClock::TimePoint start = ManualWallClock::DefaultStart();
        std::chrono::seconds localOffset {0};
        std::uint64_t seed = 1;
        bool runStart = true; // run Game::Start() and one frame
    };

    TestGame();
    explicit TestGame(Options options);
    ~TestGame();

    [[nodiscard]] HeadlessHost& Host() { return *host; }
    [[nodiscard]] Engine& GetEngine() { return host->GetEngine(); }
    [[nodiscard]] Game& GetGame() { return *game; }
    [[nodiscard]] const std::filesystem::path& DataDir() const { return dataDir; }

    void Advance(double seconds) { host->Advance(seconds); }
    Result<void> Tap(std::string_view path) { return host->Tap(path); }
    /// Frames until the decoder has handed every queued clip over (real time, bounded).
    bool WaitForAudioLoads(double timeoutSeconds = 10);

private:
    std::unique_ptr<TempDir> ownDir;
    std::filesystem::path dataDir;
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<Game> game;
};
