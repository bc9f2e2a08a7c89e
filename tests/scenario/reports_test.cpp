// A fresh game with its trackers on plays five levels against the reference server: every
// event document it sends is stored there byte for byte, and an error it logs arrives at the
// error endpoint once.

#include "game/bot/autoplay.h"
#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "game/root/game.h"
#include "game/tracking/error_report.h"
#include "game/tracking/http_report.h"
#include "server/reference_server.h"
#include "server/server_database.h"
#include "tests/server/standard_server.h"
#include "tests/support/game/test_game.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

constexpr std::string_view kSentPrefix = "Zelvo DataTracker: eventId:";

/// The documents the game logged as sent, in order.
std::vector<std::string> SentDocuments(const LogCapture& log)
{
    std::vector<std::string> documents;
    for (const auto& line : log.Lines()) {
        if (!line.message.starts_with(kSentPrefix))
            continue;
        const std::size_t params = line.message.find(", params:");
        if (params != std::string::npos)
            documents.push_back(line.message.substr(params + 9));
    }
    return documents;
}

/// Headless Chromium on a page (no shell; its own profile folder; ended after 60 s). True in
/// `ended` only when the browser exited 0.
ChildRun RunBrowser(const TempDir& folder, const std::vector<std::string>& arguments)
{
    // The closed network refuses the browser's own background connections; keep it to the page.
    std::vector<std::string> options {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync", "--enable-logging=stderr",
        "--v=0", "--user-data-dir=" + (folder / "profile").string()};
    // The browser will not start as root with its sandbox; only then is it turned off.
    if (geteuid() == 0)
        options.push_back("--no-sandbox");
    options.insert(options.end(), arguments.begin(), arguments.end());
    ChildRun run = RunChild("chromium", options, folder.Path(), std::chrono::seconds(60));
    run.ended = run.ended && run.exitCode == 0;
    return run;
}

/// label -> value of the bars of one chart of the page.
std::map<std::string, int> ChartValues(const std::string& page, std::string_view id)
{
    std::map<std::string, int> values;
    const std::size_t start = page.find(fmt::format("<svg id=\"{}\"", id));
    if (start == std::string::npos)
        return values;
    const std::string chart = page.substr(start, page.find("</svg>", start) - start);
    static const std::regex bar(R"re(data-label="([^"]*)" data-value="([0-9]+)")re");
    for (auto it = std::sregex_iterator(chart.begin(), chart.end(), bar); it != std::sregex_iterator(); ++it)
        values[(*it)[1]] = std::stoi((*it)[2]);
    return values;
}

std::vector<ServerDatabase::Row> Stored(ReferenceServer& server, std::string_view path)
{
    Result<std::vector<ServerDatabase::Row>> rows = server.Database().Query(
        "SELECT text, body, framing FROM reports WHERE path = ?1 ORDER BY id", {std::string(path)});
    EXPECT_TRUE(rows.Ok());
    return rows ? *rows : std::vector<ServerDatabase::Row> {};
}

TEST(Reports, EveryEventSentIsStoredByteForByteAndAnErrorArrivesOnce)
{
    const std::unique_ptr<ReferenceServer> started = StartStandardServer(SourceDir() / "server" / "data" / "GameConfig.json");
    ASSERT_NE(started, nullptr);
    ReferenceServer& server = *started;

    Settings settings = TestGame::ShippedSettings(server.Origin());
    TestGame::Options options;
    options.runStart = false;
    options.settings = std::move(settings);
    LogCapture log;
    TestGame game(std::move(options));

    Result<AutoplaySummary> summary = Autoplay(game.Host(), game.GetGame(), 5, 3, true);
    ASSERT_TRUE(summary.Ok()) << summary.GetError().message;
    EXPECT_EQ(summary->levels_played, 5);

    HttpReport& events = game.GetGame().EventReports();
    ASSERT_TRUE(game.Host().RunUntil([&] { return events.InFlight() == 0; }, kRealWaitSeconds));
    EXPECT_EQ(events.Dropped(), 0);
    std::vector<std::string> sent = SentDocuments(log);
    std::vector<std::string> stored;
    for (const ServerDatabase::Row& row : Stored(server, "/event")) {
        const std::string& text = std::get<std::string>(row[0]);
        EXPECT_EQ(std::get<std::string>(row[1]), HttpReport::Frame(text)) << "the bytes as the game framed them";
        EXPECT_EQ(std::get<std::string>(row[2]), "short");
        stored.push_back(text);
    }
    // Posts run side by side and may land in another order.
    std::sort(sent.begin(), sent.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, sent);

    std::multiset<std::string> names;
    for (const std::string& text : stored)
        names.insert(nlohmann::json::parse(text).at("eventName").get<std::string>());
    EXPECT_EQ(names.count("ZelvoDataTracker_Init"), 1u);
    EXPECT_EQ(names.count("SongLevel_Win") + names.count("SongLevel_Fail"), 5u);
    EXPECT_EQ(names.count("Level"), static_cast<std::size_t>(summary->levels_passed));

    // An error logged in the game reaches the error endpoint once, however often it is logged.
    const HttpReport& errors = game.GetGame().ErrorReports().Poster();
    const std::string condition = "scenario: level file 7 could not be read";
    Log::Error(condition);
    game.Advance(1);
    Log::Error(condition);
    ASSERT_TRUE(game.Host().RunUntil([&] { return errors.InFlight() == 0; }, kRealWaitSeconds));
    int arrived = 0;
    for (const ServerDatabase::Row& row : Stored(server, "/MusicError")) {
        const std::string& text = std::get<std::string>(row[0]);
        if (text.find("\nErrorCondition:" + condition + "\n") != std::string::npos) {
            ++arrived;
            EXPECT_TRUE(text.starts_with("APPIdentifier:com.songquiz.game\nAppVersion:")) << text;
            EXPECT_NE(text.find("\nUDID:\nIDFA:\nIMEI:\n"), std::string::npos) << "no device ids on a desktop";
        }
    }
    EXPECT_EQ(arrived, 1);

    // The operator's page, in a real browser, holds this run's numbers.
    std::map<std::string, int> passes;
    std::map<std::string, int> fails;
    for (const std::string& text : stored) {
        const nlohmann::json event = nlohmann::json::parse(text);
        const std::string label = "第" + event["parameters"].value("LevelId", std::string()) + "关";
        if (event["eventName"] == "SongLevel_Win")
            ++passes[label];
        if (event["eventName"] == "SongLevel_Fail")
            ++fails[label];
    }
    for (auto& [label, count] : passes)
        fails.try_emplace(label, 0);
    for (auto& [label, count] : fails)
        passes.try_emplace(label, 0);
    TempDir browser;
    const std::string url = server.Origin() + "/dashboard";
    const ChildRun dom = RunBrowser(browser, {"--dump-dom", url});
    ASSERT_TRUE(dom.ended) << "headless chromium (scripts/setup-deps installs it): " << dom.err;
    EXPECT_EQ(dom.err.find("CONSOLE"), std::string::npos) << "console messages: " << dom.err;
    EXPECT_EQ(ChartValues(dom.out, "pass"), passes);
    EXPECT_EQ(ChartValues(dom.out, "fail"), fails);
    const std::map<std::string, int> reached = ChartValues(dom.out, "reach");
    EXPECT_EQ(reached.size(), passes.size());
    for (const auto& [label, players] : reached)
        EXPECT_EQ(players, 1) << label << ": one player played";
    const std::map<std::string, int> errorGroups = ChartValues(dom.out, "errors");
    EXPECT_EQ(errorGroups.at(condition), 1);

    // A picture of the page for a person to look at.
    const std::filesystem::path pictures = BuildDir() / "screens";
    std::filesystem::create_directories(pictures);
    const ChildRun shot = RunBrowser(browser,
        {"--hide-scrollbars", "--window-size=900,1400", "--screenshot=" + (pictures / "dashboard.png").string(), url});
    EXPECT_TRUE(shot.ended) << shot.err;
    EXPECT_GT(std::filesystem::file_size(pictures / "dashboard.png"), 10000u);
}

} // namespace
