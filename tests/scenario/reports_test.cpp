// A fresh game with its trackers on plays five levels against the reference server: every
// event document it sends is stored there byte for byte, and an error it logs arrives at the
// error endpoint once.

#include "app/autoplay.h"
#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "game/shell/game.h"
#include "game/tracking/error_report.h"
#include "game/tracking/http_report.h"
#include "server/reference_server.h"
#include "server/server_database.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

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

std::vector<ServerDatabase::Row> Stored(ReferenceServer& server, std::string_view path)
{
    Result<std::vector<ServerDatabase::Row>> rows = server.Database().Query(
        "SELECT text, body, framing FROM reports WHERE path = ?1 ORDER BY id", {std::string(path)});
    EXPECT_TRUE(rows.Ok());
    return rows ? *rows : std::vector<ServerDatabase::Row> {};
}

TEST(Reports, EveryEventSentIsStoredByteForByteAndAnErrorArrivesOnce)
{
    ServerOptions serverOptions;
    serverOptions.port = 0;
    serverOptions.config = SourceDir() / "server" / "data" / "GameConfig.json";
    Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(serverOptions);
    ASSERT_TRUE(made.Ok()) << made.GetError().message;
    ReferenceServer& server = **made;
    ASSERT_TRUE(AddStandardModules(server).Ok());
    ASSERT_TRUE(server.Start().Ok());

    Result<Settings> settings = Settings::Load(BuildDir() / "assets" / "Configs" / "Settings.json");
    ASSERT_TRUE(settings.Ok());
    settings->Set("serverHost", server.Origin());
    TestGame::Options options;
    options.runStart = false;
    options.settings = std::move(*settings);
    LogCapture log;
    TestGame game(std::move(options));

    Result<AutoplaySummary> summary = Autoplay(game.Host(), game.GetGame(), 5, 3, true);
    ASSERT_TRUE(summary.Ok()) << summary.GetError().message;
    EXPECT_EQ(summary->levels_played, 5);

    HttpReport& events = game.GetGame().EventReports();
    ASSERT_TRUE(game.Host().RunUntil([&] { return events.InFlight() == 0; }, 60));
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
    ASSERT_TRUE(game.Host().RunUntil([&] { return errors.InFlight() == 0; }, 60));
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
}

} // namespace
