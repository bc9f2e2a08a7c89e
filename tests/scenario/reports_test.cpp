// A fresh game with its trackers on plays thirty levels against the reference server: every
// event document it sends is stored there byte for byte, and an error it logs arrives at the
// error endpoint once.

#include "game/bot/autoplay.h"
#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "game/root/game.h"
#include "game/tracking/error_report.h"
#include "game/tracking/http_report.h"
#include "game/util/game_utils.h"
#include "server/reference_server.h"
#include "server/report_routes.h"
#include "server/server_database.h"
#include "tests/server/standard_server.h"
#include "tests/support/game/test_game.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <httplib.h>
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
constexpr int kLevels = 30;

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

bool ChromiumInstalled()
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/snap/bin"}) {
        if (access((std::string(dir) + "/chromium").c_str(), X_OK) == 0)
            return true;
    }
    return false;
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

/// The stored reports of a path: each one's text (its body unframed), body and framing.
std::vector<ServerDatabase::Row> Stored(ReferenceServer& server, std::string_view path)
{
    Result<std::vector<ServerDatabase::Row>> rows
        = server.Database().Query("SELECT body, framing FROM reports WHERE path = ?1 ORDER BY id", {std::string(path)});
    EXPECT_TRUE(rows.Ok());
    std::vector<ServerDatabase::Row> reports;
    for (ServerDatabase::Row& row : rows ? *rows : std::vector<ServerDatabase::Row> {}) {
        const std::string text = ReportRoutes::Unframe(std::get<std::string>(row[0])).text;
        reports.push_back({text, row[0], row[1]});
    }
    return reports;
}

/// The standard server serving the shipped config, with the operator's pages on a listener of
/// their own.
std::unique_ptr<ReferenceServer> StartWithOperatorListener()
{
    ServerOptions options;
    options.port = 0;
    options.adminPort = 0;
    options.config = SourceDir() / "server" / "data" / "GameConfig.json";
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    if (!server.Ok() || !AddStandardModules(**server).Ok() || !(*server)->Start().Ok()) {
        ADD_FAILURE() << "the server cannot start";
        return nullptr;
    }
    return std::move(*server);
}

/// A table of the dashboard as CSV rows, fetched from the operator's listener.
std::vector<std::vector<std::string>> CsvRows(const ReferenceServer& server, std::string_view table)
{
    httplib::Client client("127.0.0.1", server.AdminPort());
    httplib::Result reply = client.Get(fmt::format("/dashboard/{}.csv", table));
    EXPECT_TRUE(reply && reply->status == 200);
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(reply ? reply->body : std::string());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');)
            cells.push_back(cell);
        rows.push_back(std::move(cells));
    }
    return rows;
}

TEST(Reports, EveryEventSentIsStoredByteForByteAndAnErrorArrivesOnce)
{
    const std::unique_ptr<ReferenceServer> started = StartWithOperatorListener();
    ASSERT_NE(started, nullptr);
    ReferenceServer& server = *started;

    Settings settings = TestGame::ShippedSettings(server.Origin());
    TestGame::Options options;
    options.runStart = false;
    options.settings = std::move(settings);
    LogCapture log;
    TestGame game(std::move(options));

    Result<AutoplaySummary> summary = Autoplay(game.Host(), game.GetGame(), kLevels, 3, true);
    ASSERT_TRUE(summary.Ok()) << summary.GetError().message;
    EXPECT_EQ(summary->levels_played, kLevels);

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
    EXPECT_EQ(names.count("SongLevel_Win") + names.count("SongLevel_Fail"), static_cast<std::size_t>(kLevels));
    // On the desktop the installation id stands in for the device ids the phone would fill,
    // and every event names the A/B bucket.
    const std::string installation = GameUtils::GetUDID(game.GetEngine().Store(), game.GetEngine().Wall(),
        game.GetEngine().Rng());
    for (const std::string& text : stored) {
        const nlohmann::json event = nlohmann::json::parse(text);
        EXPECT_EQ(event["userInfo"]["AndroidID"], installation) << text;
        EXPECT_FALSE(event["userInfo"]["userLabel"].get<std::string>().empty()) << text;
    }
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

    // The operator's tables hold this run's numbers.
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
    std::map<std::string, int> shownPasses;
    std::map<std::string, int> shownFails;
    const auto levels = CsvRows(server, "levels");
    ASSERT_FALSE(levels.empty());
    for (std::size_t i = 1; i < levels.size(); ++i) {
        ASSERT_GE(levels[i].size(), 4u);
        shownPasses[levels[i][0]] = std::stoi(levels[i][2]);
        shownFails[levels[i][0]] = std::stoi(levels[i][3]);
    }
    EXPECT_EQ(shownPasses, passes);
    EXPECT_EQ(shownFails, fails);
    const auto installs = CsvRows(server, "installs");
    ASSERT_EQ(installs.size(), 2u) << "one day";
    EXPECT_EQ(installs[1][1], "1") << "one new installation";
    EXPECT_EQ(installs[1][2], "1");
    // Impressions carry the network and the revenue it reported: the shipped config copies them.
    double revenue = 0;
    for (const auto& row : CsvRows(server, "ads")) {
        if (row.size() >= 4 && row[0] != "广告位") {
            EXPECT_NE(row[1], "（未知）") << row[0];
            revenue += std::stod(row[3]);
        }
    }
    EXPECT_GT(revenue, 0);
    bool errorShown = false;
    for (const auto& row : CsvRows(server, "errors"))
        errorShown = errorShown || (row.size() >= 2 && row[0] == condition && row[1] == "1");
    EXPECT_TRUE(errorShown);

    // The same page in a real browser: no console message, and its chart says one installation
    // got to every level it played.
    if (!ChromiumInstalled())
        GTEST_SKIP() << "chromium is not installed (scripts/setup-deps installs it): the page was not opened in a browser";
    TempDir browser;
    const std::string url = fmt::format("http://127.0.0.1:{}/dashboard", server.AdminPort());
    const ChildRun dom = RunBrowser(browser, {"--dump-dom", url});
    ASSERT_TRUE(dom.ended) << "headless chromium (scripts/setup-deps installs it): " << dom.err;
    EXPECT_EQ(dom.err.find("CONSOLE"), std::string::npos) << "console messages: " << dom.err;
    const std::map<std::string, int> reached = ChartValues(dom.out, "chart-levels");
    EXPECT_EQ(reached.size(), passes.size());
    for (const auto& [label, installations] : reached)
        EXPECT_EQ(installations, 1) << label;
    // A picture of the page for a person to look at.
    const std::filesystem::path pictures = BuildDir() / "screens";
    std::filesystem::create_directories(pictures);
    const ChildRun shot = RunBrowser(browser,
        {"--hide-scrollbars", "--window-size=1100,4200", "--screenshot=" + (pictures / "dashboard.png").string(), url});
    EXPECT_TRUE(shot.ended) << shot.err;
    EXPECT_GT(std::filesystem::file_size(pictures / "dashboard.png"), 10000u);
}

} // namespace

namespace {

TEST(Reports, TheDumpReadsTheDatabaseOfARunningServerWithoutHoldingItUp)
{
    TempDir folder;
    ServerOptions options;
    options.port = 0;
    options.database = folder / "state.db";
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(AddStandardModules(**server).Ok());
    ASSERT_TRUE((*server)->Start().Ok());
    httplib::Client client("127.0.0.1", (*server)->Port());
    const auto post = [&client](const std::string& text) {
        httplib::Result reply = client.Post("/event", text + std::string(4, '\0'), "");
        return reply ? reply->status : -1;
    };
    ASSERT_EQ(post(R"({"eventName":"first"})"), 200);
    ASSERT_EQ(post(R"({"eventName":"second"})"), 200);

    const ChildRun dump = RunChild((BuildDir() / "bin" / "songquiz-server").string(),
        {"--dump-events", options.database.string()}, folder.Path());
    ASSERT_TRUE(dump.ended) << dump.err;
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 2) << dump.out;
    EXPECT_NE(dump.out.find(R"(\"eventName\":\"second\")"), std::string::npos) << dump.out;
    EXPECT_EQ(post(R"({"eventName":"third"})"), 200) << "the server goes on writing";

    const ChildRun missing = RunChild((BuildDir() / "bin" / "songquiz-server").string(),
        {"--dump-events", (folder / "no.db").string()}, folder.Path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "no.db")) << "a dump makes no database";
}

} // namespace
