// The game in a browser page: the saved game is read back from the browser's storage, then
// either the game runs in the page's canvas on the browser's animation frames, or, with
// ?autoplay=N in the address, the bot plays N levels headless on a thread of its own and the
// page shows its summary line.

#include "app/console_notices.h"
#include "app/windowed_run.h"
#include "engine/backend/headless/headless_host.h"
#include "engine/backend/sdl/window_host.h"
#include "engine/backend/web/browser_loop.h"
#include "engine/backend/web/browser_platform_bridge.h"
#include "engine/backend/web/persistent_folder.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/paths.h"
#include "game/bot/autoplay.h"
#include "game/root/game.h"

#include <emscripten.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

// The page's file system: the assets are packed at build time, the data folder is kept in
// IndexedDB.
constexpr const char* kAssetsDir = "/assets";
constexpr const char* kDataDir = "/data";
// The canvas the game lays itself out on; the page scales it to the viewport.
constexpr int kCanvasWidth = 540;
constexpr int kCanvasHeight = 960;

/// What the page's address asks for: ?autoplay=N&seed=S&fast=1.
struct PageRequest {
    std::optional<int> autoplay;
    std::uint64_t seed = 1;
    bool fast = false;
    std::string origin;
};

std::string PageString(const char* script)
{
    char* text = emscripten_run_script_string(script);
    return text ? text : "";
}

template <typename Number> std::optional<Number> ParseNumber(const std::string& text)
{
    Number value {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

PageRequest ReadPageRequest()
{
    PageRequest request;
    request.origin = PageString("location.origin");
    const auto parameter = [](const char* name) {
        return PageString(fmt::format("new URLSearchParams(location.search).get('{}') || ''", name).c_str());
    };
    if (const std::string text = parameter("autoplay"); !text.empty()) {
        request.autoplay = ParseNumber<int>(text);
        if (!request.autoplay || *request.autoplay < 0)
            Log::Warning("page: autoplay=\"{}\" is not a number of levels; playing by hand", text);
        if (request.autoplay && *request.autoplay < 0)
            request.autoplay.reset();
    }
    if (const std::string text = parameter("seed"); !text.empty()) {
        if (std::optional<std::uint64_t> seed = ParseNumber<std::uint64_t>(text))
            request.seed = *seed;
        else
            Log::Warning("page: seed=\"{}\" is not a number; using {}", text, request.seed);
    }
    request.fast = parameter("fast") == "1";
    return request;
}

std::optional<Settings> LoadSettings(const PageRequest& request)
{
    Result<Settings> settings = Settings::Load(std::filesystem::path(kAssetsDir) / "Configs" / "Settings.json");
    if (!settings) {
        Log::Error("page: {}", settings.GetError().message);
        return std::nullopt;
    }
    // The game talks to the server the page came from.
    if (!request.origin.empty() && request.origin != "null") {
        if (Result<void> applied = settings->Override("serverHost=" + request.origin); !applied)
            Log::Error("page: {}", applied.GetError().message);
    }
    return std::move(*settings);
}

void ShowResult(const std::string& line)
{
    // Printed lines go to the console too.
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // Waits for the page's thread: the text is read there before this returns.
    MAIN_THREAD_EM_ASM(
        {
            var text = UTF8ToString($0);
            var out = document.getElementById('autoplay-result');
            if (out)
                out.textContent = text;
        },
        line.c_str());
}

void RunBot(PageRequest request, Settings settings)
{
    HeadlessHost::Options options;
    options.paths = Paths(kDataDir, kAssetsDir);
    options.settings = std::move(settings);
    options.seed = request.seed;
    options.start = std::chrono::time_point_cast<WallClock::TimePoint::duration>(SystemWallClock().UtcNow());
    options.localOffset = SystemWallClock().LocalOffset();
    options.bridge = std::make_unique<BrowserPlatformBridge>();
    Result<std::unique_ptr<HeadlessHost>> host = HeadlessHost::Create(std::move(options));
    if (!host) {
        ShowResult(nlohmann::json {{"error", host.GetError().message}}.dump());
        return;
    }
    std::string line;
    {
        Game game((*host)->GetEngine());
        const ConsoleNotices notices = PrintConsoleNotices(game);
        Result<AutoplaySummary> summary = Autoplay(**host, game, *request.autoplay, request.seed, request.fast);
        line = summary ? summary->ToJson() : nlohmann::json {{"error", summary.GetError().message}}.dump();
    }
    // The store's last writes are flushed before the page says the run is over.
    FlushPersistentFolders();
    ShowResult(line);
}

struct PageGame {
    std::unique_ptr<WindowHost> host;
    std::unique_ptr<Game> game;
    ConsoleNotices notices;
};

void PlayInCanvas(Settings settings, std::uint64_t seed)
{
    WindowHost::Options options;
    options.paths = Paths(kDataDir, kAssetsDir);
    options.settings = std::move(settings);
    options.seed = seed;
    options.width = kCanvasWidth;
    options.height = kCanvasHeight;
    options.title = "猜歌";
    options.bridge = std::make_unique<BrowserPlatformBridge>();
    Result<std::unique_ptr<WindowHost>> host = WindowHost::Create(std::move(options));
    if (!host) {
        Log::Error("page: {}", host.GetError().message);
        return;
    }
    // Lives as long as the page.
    static PageGame page;
    page.host = std::move(host.Value());
    page.game = std::make_unique<Game>(page.host->GetEngine());
    page.notices = PrintConsoleNotices(*page.game);
    BindGameKeys(*page.host, *page.game);
    page.game->Start();
    RunInBrowser(*page.host);
}

void Start()
{
    const PageRequest request = ReadPageRequest();
    std::optional<Settings> settings = LoadSettings(request);
    if (!settings)
        return;
    KeyValueStore::SetWriteHook(&FlushPersistentFolders);
    if (request.autoplay) {
        // The bot's frames run back to back and wait for the network: off the page's thread.
        std::thread(RunBot, request, std::move(*settings)).detach();
        return;
    }
    std::random_device device; // the browser's crypto.getRandomValues
    PlayInCanvas(std::move(*settings), (static_cast<std::uint64_t>(device()) << 32) ^ device());
}

} // namespace

// From page_library.js: links the JavaScript helpers SDL's sound needs.
extern "C" void songquiz_link_audio_helpers();

int main()
{
    songquiz_link_audio_helpers();
    Log::SetConsoleLevel(LogLevel::Info);
    MountPersistentFolder(kDataDir, &Start);
    // The page goes on after main: the saved game arrives, then the frames.
    return 0;
}
