#pragma once

#include "engine/backend/headless/headless_host.h"
#include "game/root/game.h"
#include "tests/support/ad_server/loopback_ad_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

/// A whole game on the headless host: manual clocks, null audio, the built assets, and a data
/// folder of its own (a fresh temporary one unless given, so a test can "restart" the game on
/// the same folder by making a second TestGame on it).
class TestGame {
public:
    struct Options {
        std::filesystem::path dataDir; // empty: a fresh temporary folder
        std::filesystem::path assetsDir; // empty: the assets of the build
        WallClock::TimePoint start = ManualWallClock::DefaultStart();
        std::chrono::seconds localOffset {0};
        std::uint64_t seed = 1;
        bool runStart = true; // run Game::Start() and one frame
        /// With runStart: pass the launch scene as a player would (tick the privacy box, press
        /// play, run frames until the home panel is up), so the entry component has started.
        bool enterMainScene = true;
        /// A bridge that records the calls to the phone side instead of the desktop's (which
        /// opens web pages in a browser).
        bool recordBridge = false;
        /// Analytics SDKs that record their calls instead of logging them.
        bool recordAnalytics = false;
        /// Settings of the run (none by default: the remote config URL then cannot be formed and
        /// the shipped config copy is applied).
        Settings settings;
        /// Plays the built-in levels (a "Release" setting of false) unless the settings name
        /// "Release" themselves, as a test without a game server must. Off for tests of how the
        /// config's own Release value is applied.
        bool builtInLevels = true;
        /// Runs an ad server on loopback that fills every placement the settings name (the
        /// game's "adServerUrl" then points at it); without one no ad loads.
        bool adServer = false;
    };

    TestGame();
    explicit TestGame(Options options);

    /// The settings the game ships with (the build's Settings.json), its game server at
    /// `serverHost`; empty, with the test failed, when they cannot be read.
    [[nodiscard]] static Settings ShippedSettings(std::string_view serverHost);
    ~TestGame();

    [[nodiscard]] HeadlessHost& Host() { return *host; }
    [[nodiscard]] Engine& GetEngine() { return host->GetEngine(); }
    [[nodiscard]] Game& GetGame() { return *game; }
    [[nodiscard]] const std::filesystem::path& DataDir() const { return dataDir; }
    /// The recording bridge of a game made with recordBridge, else null.
    [[nodiscard]] RecordingPlatformBridge* RecordedBridge() const { return recordedBridge; }
    /// The ad server of a game made with adServer, else null.
    [[nodiscard]] LoopbackAdServer* AdServer() const { return adServer.get(); }
    /// The recording SDKs of a game made with recordAnalytics, else null.
    [[nodiscard]] RecordingAnalyticsSdk* RecordedAnalytics() const { return recordedAnalytics; }

    /// Frames of game time; while the ad network waits for its server, frames of no game time
    /// run first (as in a bot run), so what the ads do does not depend on the machine's speed.
    void Advance(double seconds);
    Result<void> Tap(std::string_view path) { return host->Tap(path); }
    /// Ticks the privacy box and presses play on the launch scene through the real UI, then runs
    /// frames until the main scene is active (throws when it does not get there) and the
    /// loading screen, if it came up, is past the config phase (bounded, in real time).
    void EnterMainScene();
    /// Waits in real time until the condition holds, for work of other threads (decoding, a
    /// server on loopback), running frames that take no game time: the game's own timers stand
    /// still however long the machine takes, so what a test sees next does not depend on it.
    bool AwaitWork(const std::function<bool()>& condition, std::chrono::milliseconds limit = kRealWaitLimit);
    /// AwaitWork until the ad network's requests to its server have all been answered.
    bool AwaitAds(std::chrono::milliseconds limit = kRealWaitLimit);
    /// AwaitWork until the decoder has handed every queued clip over.
    bool WaitForAudioLoads(std::chrono::milliseconds limit = kRealWaitLimit);

private:
    std::unique_ptr<TempDir> ownDir;
    std::unique_ptr<LoopbackAdServer> adServer; // before the game: it answers the game's requests
    std::filesystem::path dataDir;
    RecordingPlatformBridge* recordedBridge = nullptr; // owned by the engine
    RecordingAnalyticsSdk* recordedAnalytics = nullptr; // owned by the engine
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<Game> game;
};
