/*
 * Runs the game's server routes over real HTTP: login, the song catalogue, levels, song downloads,
 * rank lists and the prize wheel. Fixtures build on each other: the base one starts a server with
 * these routes alone, the next adds a clock the test sets and a fixed seed, and the last a cash
 * ledger in memory. Options are set in the constructors because SetUp, which runs after them,
 * hands them to the routes. Most tests log a player in first, since the other calls need the id
 * this gives. Where bytes or connection handling matter, requests are sent raw on one connection
 * and the replies compared.
 */
#include "server/game_server_routes.h"
#include "server/cash_ledger.h"

#include "engine/core/log.h"
#include "server/reference_server.h"
#include "server/song_catalog.h"
#include "tests/support/draw_balance.h"
#include "tests/support/raw_exchange.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include <cmath>

#include <map>
#include <mutex>

#include <numeric>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>

#include <fstream>
#include <limits>
#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

const std::filesystem::path kSongs = BuildDir() / "assets" / "LocalMusic";
// An id of the kind the server hands out that no installation has been given.
constexpr std::int64_t kStranger = 10'000 + 900'000;

/// The reference server with the game server only, on a free loopback port.
class GameServerRoutesTest : public testing::Test {
protected:
    /// What the routes are made with; a fixture of its own sets it in its constructor.
    GameServerRoutes::Options routesOptions;
    GameServerRoutes* gameServer = nullptr; // owned by the server

    // The order matters: the plain pointer is taken before the routes move into the server, and
    // the client is made after Start, when the port the system chose is known. A test may call
    // this again to get a fresh server with the same options.
    void SetUp() override
    {
        ServerOptions options;
        options.port = 0;
        Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(options);
        ASSERT_TRUE(made.Ok());
        server = std::move(made.Value());
        Result<SongCatalog> catalog = SongCatalog::Generate(kSongs);
        ASSERT_TRUE(catalog.Ok()) << catalog.GetError().message;
        auto routes = std::make_unique<GameServerRoutes>(std::move(catalog.Value()), routesOptions);
        gameServer = routes.get();
        server->AddModule(std::move(routes));
        ASSERT_TRUE(server->Start().Ok());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    }

    /// Posts a body as the game does (followed by four zero bytes).
    httplib::Result Post(const std::string& path, const std::string& body, const httplib::Headers& headers = {})
    {
        return client->Post(("/redpacket" + path).c_str(), headers, body + std::string(4, '\0'), "");
    }
    // Posts and expects a 200 with JSON. Without a reply the result is a null value, and a body
    // that does not parse gives a discarded one instead of an exception, so replies in plain text
    // need Post instead.
    json PostJson(const std::string& path, const json& body, const httplib::Headers& headers = {})
    {
        httplib::Result result = Post(path, body.dump(), headers);
        EXPECT_TRUE(result);
        if (!result)
            return {};
        EXPECT_EQ(result->status, 200) << path << " " << result->body;
        return json::parse(result->body, nullptr, false);
    }
    // Gives the player's id. If the reply holds no userID the conversion throws, which ends the
    // test there.
    std::int64_t LogIn(const std::string& udid)
    {
        return PostJson("/song/get/user", {{"device", "android"}, {"deviceudid", udid}})["userID"].get<std::int64_t>();
    }

    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST(SongCatalog, TheGeneratedCatalogueIsLargeFixedAndShowable)
{
    Result<SongCatalog> first = SongCatalog::Generate(kSongs);
    Result<SongCatalog> second = SongCatalog::Generate(kSongs);
    ASSERT_TRUE(first.Ok() && second.Ok());
    EXPECT_GE(first->TotalLevels(), 200U);
    EXPECT_EQ(first->ToJson(), second->ToJson());
    EXPECT_EQ(first->SongFiles().size(), 40U);
    // Categories count from 0 but levels from 1. Each level must offer three different titles,
    // with `index` pointing at one of them.
    for (int type = 0; type < SongCatalog::kCategories; ++type) {
        ASSERT_GT(first->LevelCount(type), 10U);
        for (int passID = 1; passID <= static_cast<int>(first->LevelCount(type)); ++passID) {
            const CatalogLevel* level = first->Level(type, passID);
            ASSERT_NE(level, nullptr);
            ASSERT_EQ(level->names.size(), 3U);
            EXPECT_EQ(std::set<std::string>(level->names.begin(), level->names.end()).size(), 3U) << type << "/" << passID;
            EXPECT_TRUE(level->index >= 0 && level->index < 3);
        }
    }
    // Level 3 of category 0 is the third packaged song, with its own title as the answer.
    const CatalogLevel* third = first->Level(0, 3);
    EXPECT_EQ(third->song, "0_3.text");
    EXPECT_EQ(third->names[static_cast<std::size_t>(third->index)], "送别");
    // Past the end, levels repeat from the first.
    EXPECT_EQ(first->Level(1, static_cast<int>(first->LevelCount(1)) + 2)->song, first->Level(1, 2)->song);
    // Category 4 is past the last and level 0 before the first; both give a null pointer, in
    // contrast to a level past the end.
    EXPECT_EQ(first->Level(4, 1), nullptr);
    EXPECT_EQ(first->Level(0, 0), nullptr);
}

TEST(SongCatalog, TheRightTitleSitsAtAnyPlaceAndEveryTitleIsAWrongAnswerAboutAsOften)
{
    constexpr int kLevels = 1000;
    Result<SongCatalog> catalog = SongCatalog::Generate(kSongs, kLevels);
    ASSERT_TRUE(catalog.Ok()) << catalog.GetError().message;
    // The first kSongsPerCategory levels of each category have each song as the right answer once,
    // so this collects all 40 titles with a count of 0. Starting from it, a title that is never a
    // wrong answer still shows up, as a 0.
    std::map<std::string, int> everyTitle;
    for (int type = 0; type < SongCatalog::kCategories; ++type) {
        for (int passID = 1; passID <= SongCatalog::kSongsPerCategory; ++passID) {
            const CatalogLevel& level = *catalog->Level(type, passID);
            everyTitle[level.names[static_cast<std::size_t>(level.index)]] = 0;
        }
    }
    ASSERT_EQ(everyTitle.size(), 40U);
    for (int type = 0; type < SongCatalog::kCategories; ++type) {
        SCOPED_TRACE(testing::Message() << "category " << type);
        std::array<int, SongCatalog::kAnswers> places {};
        std::map<std::string, int> decoys = everyTitle;
        for (int passID = 1; passID <= kLevels; ++passID) {
            const CatalogLevel& level = *catalog->Level(type, passID);
            ++places[static_cast<std::size_t>(level.index)];
            for (std::size_t slot = 0; slot < level.names.size(); ++slot) {
                if (slot != static_cast<std::size_t>(level.index))
                    ++decoys.at(level.names[slot]);
            }
        }
        // 1,000 levels over three places should give about 333 each, and three places leave two
        // degrees of freedom. The catalogue comes out the same each time it is generated, so the
        // outcome does not vary from run to run.
        EXPECT_LT(ChiSquareAgainstUniform(places), kChiSquareTwoDegreesOnePercent)
            << places[0] << " / " << places[1] << " / " << places[2];
        std::vector<int> counts;
        for (const auto& [title, count] : decoys)
            counts.push_back(count);
        // Two wrong answers a level make 2,000 over 40 titles, a mean of 50, so a title may come
        // up 100 times at most.
        EXPECT_LE(MostOverMean(counts), 2.0);
        EXPECT_GT(*std::min_element(counts.begin(), counts.end()), 0) << "every title is a wrong answer somewhere";
    }
}

TEST(SongCatalog, ACatalogueFileIsReadBackAndBadEntriesAreRefusedWithTheirPlace)
{
    TempDir folder;
    Result<SongCatalog> generated = SongCatalog::Generate(kSongs, 12);
    ASSERT_TRUE(generated.Ok());
    // The stream is a temporary: it is destroyed at the end of its statement, which closes and
    // flushes the file before Load reads it.
    const auto write = [&](const nlohmann::ordered_json& document) {
        std::ofstream(folder / "catalog.json") << document.dump();
        return SongCatalog::Load(folder / "catalog.json");
    };
    nlohmann::ordered_json named = generated->ToJson();
    // An empty name is allowed for a category and has to come through the file unchanged.
    named["categories"] = {"民谣", "", "古典", "节日"};
    Result<SongCatalog> read = write(named);
    ASSERT_TRUE(read.Ok()) << read.GetError().message;
    EXPECT_EQ(read->ToJson()["levels"], generated->ToJson()["levels"]);
    EXPECT_EQ(read->CategoryNames(), (std::array<std::string, 4> {"民谣", "", "古典", "节日"}));
    EXPECT_EQ(read->ToJson()["categories"], named["categories"]) << "the names are written back";

    struct Case {
        const char* name;
        std::function<void(nlohmann::ordered_json&)> spoil;
        const char* says;
    };
    // Each case spoils one thing, and the error has to say which. Entry 3 of the list is level 4
    // of the first category, which is why taking it out leaves "has no level 4".
    const Case cases[] = {
        {"two titles", [](auto& d) { d["levels"][3]["names"] = {"a", "b"}; }, "fewer than 3 titles"},
        {"index outside", [](auto& d) { d["levels"][3]["index"] = 3; }, "\"index\" does not point"},
        {"category 4", [](auto& d) { d["levels"][3]["type"] = 4; }, "not a category"},
        {"a path as song", [](auto& d) { d["levels"][3]["song"] = "../secret"; }, "inside the song folder"},
        {"a missing song", [](auto& d) { d["levels"][3]["song"] = "9_9.text"; }, "is missing"},
        {"a gap", [](auto& d) { d["levels"].erase(d["levels"].begin() + 3); }, "has no level 4"},
        {"three names", [](auto& d) { d["categories"] = {"a", "b", "c"}; }, "\"categories\" is not a list of 4 names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from a valid document, so that no earlier damage can cause the
        // error.
        nlohmann::ordered_json document = generated->ToJson();
        c.spoil(document);
        Result<SongCatalog> bad = write(document);
        ASSERT_FALSE(bad.Ok());
        EXPECT_NE(bad.GetError().message.find(c.says), std::string::npos) << bad.GetError().message;
    }
}

TEST_F(GameServerRoutesTest, LoginGivesEachInstallationItsOwnLastingId)
{
    const std::int64_t first = LogIn("udid-a");
    EXPECT_GT(first, 10000);
    EXPECT_EQ(LogIn("udid-a"), first);
    EXPECT_NE(LogIn("udid-b"), first);
    // The header names the installation when the body does not.
    EXPECT_EQ(PostJson("/song/get/user", json::object(), {{"deviceudid", "udid-a"}})["userID"], first);
    EXPECT_EQ(PostJson("/song/get/user", {{"deviceudid", "udid-a"}})["currentSongType"], 0);
}

TEST_F(GameServerRoutesTest, LevelsComeFromTheCatalogueWithTheirSongUrl)
{
    const std::int64_t player = LogIn("udid-a");
    const json level = PostJson("/song/guess/list", {{"userID", player}, {"passID", 3}, {"type", 0}});
    // Asked again as raw text, because json sorts its keys when it parses and the order on the
    // wire would be lost.
    const httplib::Result raw = Post("/song/guess/list", json {{"userID", player}, {"passID", 3}, {"type", 0}}.dump());
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->body.starts_with(R"({"passID":3,"index":)")) << "wire order: " << raw->body;
    EXPECT_EQ(level["type"], 0);
    ASSERT_EQ(level["names"].size(), 3U);
    EXPECT_EQ(level["names"][level["index"].get<std::size_t>()], "送别");
    EXPECT_EQ(level["url"], server->Origin() + "/songs/0/3.mp3");
    EXPECT_EQ(PostJson("/song/guess/list", {{"userID", player}, {"passID", 3}, {"type", 0}}), level);
    // The bytes are the level's JSON exactly, in the catalogue and past its end.
    for (const int type : {0, 3}) {
        // Levels 1 and 3 lie at the front, while 1,000,000 is far past the end, where songs
        // repeat. The passID in the reply must be the one asked for and not that of the repeated
        // level.
        for (const int passID : {1, 3, 61, 1'000'000}) {
            const httplib::Result reply = Post("/song/guess/list", json {{"userID", player}, {"passID", passID}, {"type", type}}.dump());
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->body,
                GameServerRoutes::LevelReply(*gameServer->Catalog().Level(type, passID), passID, server->Origin()).dump());
        }
    }

    httplib::Result song = client->Get("/songs/0/3.mp3");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->status, 200);
    // The address ends in .mp3 but the bytes are those of the packaged .text file, unchanged.
    std::ifstream in(kSongs / "0_3.text", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(song->body, bytes.str());
    EXPECT_EQ(client->Get("/songs/7/3.mp3")->status, 404);
}

TEST_F(GameServerRoutesTest, ALevelPastTheCatalogueIsNoSuchLevelAndTheLastOneStillPlays)
{
    const std::int64_t player = LogIn("udid-end");
    EXPECT_EQ(PostJson("/song/guess/list", {{"userID", player}, {"passID", 1'000'000}, {"type", 2}})["passID"], 1'000'000);
    // The first is one past the last level, the second one past the largest 32-bit int, which
    // would turn negative if it were narrowed before the check, and the third the largest 64-bit
    // value.
    for (const std::int64_t passID : {std::int64_t {1'000'001}, std::int64_t {2'147'483'648}, std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(passID);
        httplib::Result result = Post("/song/guess/list", json {{"userID", player}, {"passID", passID}, {"type", 2}}.dump());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
        EXPECT_EQ(json::parse(result->body), (json {{"error", "no such level"}}));
    }
}

TEST_F(GameServerRoutesTest, BadRequestsGet400AndTheServerGoesOn)
{
    struct Case {
        const char* path;
        std::string body;
    };
    // One body holds a zero byte in the middle. Its length of 24 is given explicitly, since a
    // string made from the plain literal would end at that byte and test something else.
    const Case cases[] = {
        {"/song/get/user", "{\"deviceudid\":"},
        {"/song/get/user", "[\"udid\"]"},
        {"/song/get/user", "{}"},
        {"/song/get/user", "{\"deviceudid\":\"" + std::string(500, 'u') + "\"}"},
        {"/song/guess/list", "{\"userID\":1,\"passID\":\"3\",\"type\":0}"},
        {"/song/guess/list", "{\"userID\":1,\"passID\":3,\"type\":4}"},
        {"/song/guess/list", "{\"userID\":1,\"passID\":0,\"type\":0}"},
        {"/song/guess/list", "{\"userID\":1.5,\"passID\":3,\"type\":0}"},
        {"/song/guess/list", std::string("{\"userID\":1,\0\"passID\":3}", 24)},
        {"/song/change/type", "{\"type\":1}"},
        {"/rank", "{\"userID\":1,\"rankType\":3}"},
        {"/turntable/trigger/v2", "not json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body.substr(0, 60));
        // The wheel also answers 400 when the installation header is missing. Sending the header
        // here makes sure that it is the body that is refused.
        const bool wheel = std::string_view(c.path) == "/turntable/trigger/v2";
        httplib::Result result = Post(c.path, c.body, wheel ? httplib::Headers {{"deviceudid", "udid-a"}} : httplib::Headers {});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
    }
    EXPECT_GT(LogIn("udid-a"), 10000);
}

TEST_F(GameServerRoutesTest, ACategoryChangeIsKeptForThePlayerAndRefusedForStrangers)
{
    const std::int64_t player = LogIn("udid-c");
    EXPECT_EQ(PostJson("/song/change/type", {{"userID", player}, {"type", 2}}), (json {{"result", true}, {"currentSongType", 2}}));
    EXPECT_EQ(PostJson("/song/get/user", {{"deviceudid", "udid-c"}})["currentSongType"], 2);
    // A category that does not exist is answered with 200 and a result of false, along with the
    // category still in force, so the 2 set above must be unchanged.
    EXPECT_EQ(PostJson("/song/change/type", {{"userID", player}, {"type", 9}}), (json {{"result", false}, {"currentSongType", 2}}));
    // This id lies within the range of ids but belongs to nobody: it gets a result of false,
    // whereas an id outside the range gets a 400.
    EXPECT_EQ(PostJson("/song/change/type", {{"userID", kStranger}, {"type", 1}})["result"], false);
}

/// A wheel server on a clock the test sets (whole seconds since 1970, UTC) and a fixed seed.
class GameServerClockTest : public GameServerRoutesTest {
protected:
    // The lambda reads `seconds` at each call, so a test moves the server's time by adding to it.
    // It is atomic because the server's threads read it while the test writes.
    GameServerClockTest()
    {
        routesOptions.now = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds.load())); };
        routesOptions.seed = 11;
    }
    // Has the player pass `level` levels by asking for the one after it. The request must be for
    // level + 1, since a passedLevels that is not below the passID asked for is left out of
    // account.
    void Reach(std::int64_t player, int level)
    {
        PostJson("/song/guess/list", {{"userID", player}, {"passID", level + 1}, {"type", 1}, {"passedLevels", level}});
    }
    std::atomic<long long> seconds {1'766'620'800}; // Thursday 2025-12-25 00:00 UTC
};

TEST_F(GameServerClockTest, TheRankListsOrderThePlayersByTheirRealLevels)
{
    const std::int64_t a = LogIn("udid-ra");
    const std::int64_t b = LogIn("udid-rb");
    const std::int64_t c = LogIn("udid-rc");
    EXPECT_EQ(PostJson("/rank", {{"userID", a}, {"rankType", 1}}),
        (json {{"selfRank", 0}, {"selfParam", 0.0}, {"rankList", json::array()}}))
        << "nobody has played";
    Reach(a, 40);
    Reach(b, 25);
    Reach(c, 60);
    // A full seven days lead into the next week whatever day the week starts on.
    seconds += 7 * 86400; // the next week: a gains 5, b gains 30, c nothing
    Reach(a, 45);
    Reach(b, 55);

    const json overall = PostJson("/rank", {{"userID", a}, {"rankType", 1}});
    ASSERT_EQ(overall["rankList"].size(), 3U);
    std::vector<double> levels;
    for (const json& row : overall["rankList"]) {
        levels.push_back(row["param"].get<double>());
        EXPECT_EQ(row["rankType"], 1);
        EXPECT_FALSE(row["nickname"].get<std::string>().empty()) << "an invented nickname";
        EXPECT_EQ(row["icon"].get<std::string>().size(), 1U);
    }
    // Highest first by total: c has 60, b 55 and a 45, which puts a third.
    EXPECT_EQ(levels, (std::vector<double> {60, 55, 45}));
    EXPECT_EQ(overall["selfRank"], 3);
    EXPECT_EQ(overall["selfParam"], 45.0);

    const json weekly = PostJson("/rank", {{"userID", a}, {"rankType", 2}});
    ASSERT_EQ(weekly["rankList"].size(), 2U) << "c did not play this week";
    // b went from 25 to 55 and a from 40 to 45, so this week's list is 30 and 5 although both
    // totals are far higher. c gained nothing and has place 0, which means not in the list.
    EXPECT_EQ(weekly["rankList"][0]["param"], 30.0);
    EXPECT_EQ(weekly["rankList"][1]["param"], 5.0);
    EXPECT_EQ(weekly["selfRank"], 2);
    EXPECT_EQ(weekly["selfParam"], 5.0) << "the levels gained this week";
    EXPECT_EQ(PostJson("/rank", {{"userID", c}, {"rankType", 2}})["selfRank"], 0);
    EXPECT_EQ(PostJson("/rank", {{"userID", kStranger}, {"rankType", 1}})["selfRank"], 0) << "no such player";
}

TEST_F(GameServerRoutesTest, TheRankListsCountTheLevelsPassedNotTheLevelsAskedForAhead)
{
    const std::int64_t a = LogIn("udid-ahead-a");
    const std::int64_t b = LogIn("udid-ahead-b");
    // An empty `passed` leaves the field out altogether, which is a different request from one
    // that says 0.
    const auto fetch = [this](std::int64_t player, int passID, std::optional<int> passed) {
        json body {{"userID", player}, {"passID", passID}, {"type", 1}};
        if (passed)
            body["passedLevels"] = *passed;
        EXPECT_EQ(PostJson("/song/guess/list", body)["passID"], passID) << "answered either way";
    };
    const auto rank = [this](std::int64_t player) { return PostJson("/rank", {{"userID", player}, {"rankType", 1}}); };
    // The game asks for the level played and the next ones.
    for (int level : {1, 2, 3})
        fetch(a, level, 0);
    EXPECT_EQ(rank(a), (json {{"selfRank", 0}, {"selfParam", 0.0}, {"rankList", json::array()}})) << "none passed yet";

    // While level 2 is played, levels 3 and 4 are fetched ahead, all with one level passed. The
    // count must come from passedLevels; the highest passID would give 4.
    for (int level : {2, 3, 4})
        fetch(a, level, 1);
    fetch(a, 5, 5); // more than the player can have passed
    fetch(a, 50, std::nullopt); // says nothing of what was passed
    json list = rank(a);
    ASSERT_EQ(list["rankList"].size(), 1U);
    EXPECT_EQ(list["rankList"][0]["param"], 1.0) << "one level passed";
    EXPECT_EQ(list["selfRank"], 1);
    EXPECT_EQ(list["selfParam"], 1.0);

    // Two players with as many levels: the own place is the place in the list, ties by id.
    fetch(b, 2, 1);
    list = rank(b);
    ASSERT_EQ(list["rankList"].size(), 2U);
    // Both have one level passed. a logged in first and has the lower id, so it stands before b.
    EXPECT_EQ(list["selfRank"], 2);
    EXPECT_EQ(rank(a)["selfRank"], 1);
}

/// A cash ledger that keeps balances in memory, for the wheel's cash prize: the server's
/// threads credit it while the test reads it.
class MemoryCash final : public WheelCash {
public:
    // The server's threads call this, hence the lock around both containers. The set remembers
    // installation and reference together, so a second credit for the same spin fails the test.
    // The return value is the balance after the credit.
    Result<double> Credit(std::string_view udid, double yuan, std::string_view reference) override
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(references.insert(std::string(udid) + "/" + std::string(reference)).second) << "one credit a spin";
        return balances[std::string(udid)] += yuan;
    }
    Result<double> Balance(std::string_view udid) override
    {
        std::lock_guard lock(mutex);
        return balances[std::string(udid)];
    }
    // Clears the amounts but keeps the references, so a repeated credit is still noticed
    // afterwards.
    void ForgetBalances()
    {
        std::lock_guard lock(mutex);
        balances.clear();
    }

private:
    std::mutex mutex;
    std::map<std::string, double> balances;
    std::set<std::string> references;
};

class GameServerWheelTest : public GameServerClockTest {
protected:
    // `cash` has its initial value before this body runs, as members are set up first. Test and
    // routes share the one ledger, which lets the test read the balance the server has credited.
    GameServerWheelTest() { routesOptions.cash = cash; }
    std::shared_ptr<MemoryCash> cash = std::make_shared<MemoryCash>();
};

TEST_F(GameServerWheelTest, TheWheelLandsOnSlotsOneToEightForFiveSpinsADay)
{
    // Uses up one day's spins and returns the areas. The balance is read before each spin, so
    // sumCash can be checked as that amount plus what this spin pays: kCashPrize on kCashArea and
    // 0 elsewhere.
    const auto spinDay = [this] {
        std::vector<int> slots;
        for (int spin = 1; spin <= GameServerRoutes::kSpinsPerDay; ++spin) {
            const double before = cash->Balance("udid-w").Value();
            const json reply = PostJson("/turntable/trigger/v2", json::object(), {{"deviceudid", "udid-w"}});
            const int slot = reply["areaID"].get<int>();
            EXPECT_TRUE(slot >= 1 && slot <= 8) << slot;
            EXPECT_EQ(reply["surplusTurntableNum"], GameServerRoutes::kSpinsPerDay - spin);
            EXPECT_EQ(gameServer->SpinsLeft("udid-w"), GameServerRoutes::kSpinsPerDay - spin) << "for the cash login";
            const double paid = slot == GameServerRoutes::kCashArea ? GameServerRoutes::kCashPrize : 0;
            EXPECT_DOUBLE_EQ(reply["sumCash"].get<double>(), before + paid) << "only the small red packet pays";
            slots.push_back(slot);
        }
        // One spin too many is not an error but a 200 with plain text that begins with "TIP:", so
        // Post is used here and not PostJson.
        httplib::Result spent = Post("/turntable/trigger/v2", "{}", {{"deviceudid", "udid-w"}});
        EXPECT_TRUE(spent);
        if (spent) {
            EXPECT_EQ(spent->status, 200);
            EXPECT_TRUE(spent->body.starts_with("TIP:")) << spent->body;
        }
        return slots;
    };
    // The clock starts at midnight UTC, so this is 23:00. One hour more reaches the next day,
    // which shows that the allowance follows the calendar day and not the last 24 hours.
    seconds += 23 * 3600; // late in the day
    const std::vector<int> first = spinDay();
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 1u) << "the slots are drawn, not fixed";
    EXPECT_EQ(Post("/turntable/trigger/v2", "{}")->status, 400) << "no installation id";
    // Asking for an installation that has not spun gives the full number.
    EXPECT_EQ(gameServer->SpinsLeft("never-spun"), GameServerRoutes::kSpinsPerDay);

    // The next day, an hour later, brings five spins again; the draws go on.
    seconds += 3600;
    const std::vector<int> second = spinDay();
    EXPECT_NE(first, second);
}

TEST_F(GameServerWheelTest, DrawsFollowTheWeightsAndTheSeed)
{
    std::array<int, GameServerRoutes::kWheelSlots> counts {};
    std::vector<int> draws;
    for (int player = 0; player < 200; ++player) {
        const std::string udid = "udid-" + std::to_string(player);
        for (int spin = 0; spin < GameServerRoutes::kSpinsPerDay; ++spin) {
            const int area = PostJson("/turntable/trigger/v2", json::object(), {{"deviceudid", udid}})["areaID"].get<int>();
            // Areas count from 1 and the array from 0. at() throws for an area outside the wheel
            // instead of writing past the array.
            ++counts.at(static_cast<std::size_t>(area - 1));
            draws.push_back(area);
        }
    }
    const int total = std::accumulate(GameServerRoutes::kSlotWeights.begin(), GameServerRoutes::kSlotWeights.end(), 0);
    for (std::size_t slot = 0; slot < counts.size(); ++slot) {
        SCOPED_TRACE(testing::Message() << "area " << slot + 1);
        // 200 players with 5 spins each make 1,000 draws, shared out by weight.
        const double expected = 1000.0 * GameServerRoutes::kSlotWeights[slot] / total;
        // The margin is about four standard deviations of a count plus 2. An expected 100 may be
        // off by 42; the 2 leaves some room where the expected count is close to 0.
        EXPECT_NEAR(counts[slot], expected, 4 * std::sqrt(expected) + 2);
    }
    // Another server with the same seed draws the same areas in the same order.
    cash->ForgetBalances();
    // Makes a second server with the same options, so its draws start again from the seed.
    GameServerRoutesTest::SetUp();
    // The first 20 areas came from 4 players with 5 spins each, and here 20 installations spin
    // once each. That they agree shows that the draws depend on the seed and the order of the
    // spins, not on who spins.
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(PostJson("/turntable/trigger/v2", json::object(), {{"deviceudid", "again-" + std::to_string(i)}})["areaID"],
            draws[i]);
}

TEST_F(GameServerRoutesTest, TheWheelsCashPrizeGoesToThePlayersCashLedger)
{
    // Spins of many installations until the small red packet comes up a few times.
    int paid = 0;
    // This fixture sets no seed, so the number of prizes is open: it goes on until three have come
    // up, with a limit of 60 players, or 300 spins. A player who has begun finishes the day's
    // spins, so `paid` can end above 3.
    for (int player = 0; player < 60 && paid < 3; ++player) {
        const std::string udid = "ledger-" + std::to_string(player);
        // The balance starts at 0 for each installation, as each has an account of its own.
        double balance = 0;
        for (int spin = 0; spin < GameServerRoutes::kSpinsPerDay; ++spin) {
            const json reply = PostJson("/turntable/trigger/v2", json::object(), {{"deviceudid", udid}});
            const bool cash = reply["areaID"] == GameServerRoutes::kCashArea;
            balance += cash ? GameServerRoutes::kCashPrize : 0;
            paid += cash ? 1 : 0;
            EXPECT_DOUBLE_EQ(reply["sumCash"].get<double>(), balance);
        }
    }
    EXPECT_GE(paid, 3);
    Result<CashLedger::Totals> totals = CashLedger::Audit(server->Database());
    ASSERT_TRUE(totals.Ok());
    // The ledger counts in fen, 100 to the yuan, and each prize is 50 of them. The balances must
    // add up to the same sum as the entries.
    EXPECT_EQ(totals->ledgerFen, paid * 50);
    EXPECT_EQ(totals->balanceFen, totals->ledgerFen);
}

} // namespace

namespace {

// Reads the packaged file in binary mode, as the reference for what the server sends.
std::string SongBytes(const char* file)
{
    std::ifstream in(kSongs / file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_F(GameServerRoutesTest, RepeatLoginsKeepTheirIdWithoutUsingUpOthers)
{
    const std::int64_t a = LogIn("udid-a");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(LogIn("udid-a"), a);
    // Ids are handed out one after another, so b gets a + 1 just if the repeated logins of a have
    // used none up.
    EXPECT_EQ(LogIn("udid-b"), a + 1);
}

TEST_F(GameServerRoutesTest, IdsOutsideTheHandedOutRangeAreRefusedOnEveryRoute)
{
    const std::int64_t player = LogIn("udid-x");
    // The ids stay text because some do not fit a signed 64-bit integer and 1e300 is no integer at
    // all. 10000 lies just below the first id handed out, 2147493648 is 2^31 + 10000, and
    // 18446744073709551615 would become -1 if it were converted to 64 bits with a sign.
    const std::vector<std::string> extremes = {"-9223372036854775808", "-1", "0", "10000", "2147493648",
        "9223372036854775807", "18446744073709551615", "1e300"};
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"/song/guess/list", R"(,"passID":3,"type":0)"},
        {"/song/change/type", R"(,"type":1)"},
        {"/rank", R"(,"rankType":1)"},
    };
    for (const auto& [path, rest] : routes) {
        for (const std::string& id : extremes) {
            SCOPED_TRACE(path + " userID " + id);
            httplib::Result result = Post(path, "{\"userID\":" + id + rest + "}");
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 400) << result->body;
        }
        // The same request with a real id has to succeed, which shows that the 400s above come
        // from the id and not from the rest of the body.
        httplib::Result handedOut = Post(path, "{\"userID\":" + std::to_string(player) + rest + "}");
        ASSERT_TRUE(handedOut);
        EXPECT_EQ(handedOut->status, 200) << path;
    }
}

TEST_F(GameServerRoutesTest, SongRangesAreAnsweredFromTheSongAndNeverAmplified)
{
    const std::string song = SongBytes("0_3.text");
    const std::size_t size = song.size();
    // Builds 900 ranges that each cover the whole song. If they were sent one after another, a
    // short request would bring back 900 songs.
    std::string repeated = "bytes=0-" + std::to_string(size - 1);
    for (int i = 0; i < 899; ++i)
        repeated += ",0-" + std::to_string(size - 1);
    struct Case {
        const char* name;
        std::string range;
        int status;
        std::size_t first;
        std::size_t last;
    };
    // `first` and `last` are the bytes expected, both counted in. The ranges 0-99, 50-149 and
    // 140-160 overlap and come back as the single 0-160. A range past the end is dropped if
    // another one fits and gives 416 if none does. A header in another unit or with its ends
    // reversed is passed over, and the whole song is sent with 200.
    const Case cases[] = {
        {"one range", "bytes=100-199", 206, 100, 199},
        {"open end", "bytes=" + std::to_string(size - 10) + "-", 206, size - 10, size - 1},
        {"suffix", "bytes=-50", 206, size - 50, size - 1},
        {"end past the song", "bytes=10-99999999", 206, 10, size - 1},
        {"overlapping ranges merged", "bytes=0-99,50-149,140-160", 206, 0, 160},
        {"one range inside, one past the end", "bytes=0-9," + std::to_string(size + 5) + "-", 206, 0, 9},
        {"past the end", "bytes=" + std::to_string(size) + "-", 416, 0, 0},
        {"far past the end", "bytes=99999999-99999999", 416, 0, 0},
        {"nine hundred copies", repeated, 416, 0, 0},
        {"not bytes", "pages=1-2", 200, 0, size - 1},
        {"malformed", "bytes=9-1", 200, 0, size - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Result reply = client->Get("/songs/0/3.mp3", {{"Range", c.range}});
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, c.status) << reply->body.size() << " bytes";
        if (c.status == 416) {
            // A 416 gives the song's size without a range, and its body has to stay short; `first`
            // and `last` mean nothing in these cases.
            EXPECT_EQ(reply->get_header_value("Content-Range"), "bytes */" + std::to_string(size));
            EXPECT_LT(reply->body.size(), 100U);
            continue;
        }
        // The last byte is part of the range, so 100-199 is 199 - 100 + 1 = 100 bytes.
        EXPECT_EQ(reply->body, song.substr(c.first, c.last - c.first + 1));
        if (c.status == 206) {
            EXPECT_EQ(reply->get_header_value("Content-Range"), fmt::format("bytes {}-{}/{}", c.first, c.last, size));
        }
    }
}

TEST_F(GameServerRoutesTest, AFurthestLevelIsStoredOnceButNeverForAPlayerNotYetMade)
{
    // The first id the server will hand out, asked for before anyone has it.
    PostJson("/song/guess/list", {{"userID", 10001}, {"passID", 590}, {"type", 1}, {"passedLevels", 589}});
    // The new player gets the very id used in the request above. That request was answered with
    // 200 but must leave nothing behind, or the player would start with 589 levels.
    const std::int64_t player = LogIn("udid-first");
    ASSERT_EQ(player, 10001);
    EXPECT_EQ(PostJson("/rank", {{"userID", player}, {"rankType", 1}})["selfRank"], 0) << "not played yet";
    // The second round sends the same again and must change nothing in the rank.
    for (int again = 0; again < 2; ++again)
        PostJson("/song/guess/list", {{"userID", player}, {"passID", 590}, {"type", 1}, {"passedLevels", 589}});
    const json after = PostJson("/rank", {{"userID", player}, {"rankType", 1}});
    EXPECT_EQ(after["selfRank"], 1);
    EXPECT_EQ(after["rankList"].at(0)["param"], 589.0);
    PostJson("/song/guess/list", {{"userID", player}, {"passID", 3}, {"type", 1}, {"passedLevels", 2}});
    EXPECT_EQ(PostJson("/rank", {{"userID", player}, {"rankType", 1}})["rankList"].at(0)["param"], 589.0)
        << "an earlier level keeps the furthest";
}

TEST_F(GameServerRoutesTest, TheAccessLogGivesTheSizeOfAStreamedSong)
{
    // Made before the request, so that the line cannot be written before the capture listens.
    LogCapture log;
    httplib::Result song = client->Get("/songs/0/3.mp3");
    ASSERT_TRUE(song);
    ASSERT_EQ(song->status, 200);
    const std::string line = fmt::format("GET /songs/0/3.mp3 -> 200 ({} bytes)", SongBytes("0_3.text").size());
    // The line is written once the last byte has gone out, which may be a moment after the
    // client has it.
    EXPECT_TRUE(PollUntil([&] { return log.Contains(LogLevel::Info, line); }));
}

/// Sends `bytes` on a fresh loopback connection and reads until the server closes it.
std::string Exchange(int port, std::string_view bytes) { return RawExchange(port, bytes, std::chrono::seconds(30)); }

TEST_F(GameServerRoutesTest, ALevelIsAnsweredAlikeFromMemoryAndByTheRouterAndStoredOnce)
{
    const std::int64_t player = LogIn("udid-alike");
    LogCapture log;
    // Writes one request as raw text. Content-Length is taken from the finished body, so the four
    // zero bytes are counted; any other length would shift the start of the next request on the
    // same connection.
    const auto level = [player](std::string_view body, std::string_view headers = "") {
        const std::string text = fmt::format(R"({{"userID":{},{}}})", player, body) + std::string(4, '\0');
        return fmt::format("POST /redpacket/song/guess/list HTTP/1.1\r\nHost: x\r\n{}Content-Length: {}\r\n\r\n{}", headers,
            text.size(), text);
    };
    // The first asking stores the level; the same again is answered from memory, and with a
    // Connection header by the router; the same for a level past the catalogue and a bad one.
    const std::string replies = Exchange(server->Port(),
        level(R"("passID":7,"type":2,"passedLevels":6)") + level(R"("passID":7,"type":2,"passedLevels":6)") + level(R"("passID":7,"type":2,"passedLevels":6)", "Connection: keep-alive\r\n")
            + level(R"("passID":2000000,"type":2)") + level(R"("passID":2000000,"type":2)", "Connection: keep-alive\r\n")
            + level(R"("passID":"7","type":2)") + level(R"("passID":"7","type":2)", "Connection: close\r\n"));
    std::vector<std::string> each;
    // Cuts the stream where each status line begins. For the last reply `next` is npos, and the
    // large count this gives makes substr take all that is left.
    for (std::size_t at = replies.find("HTTP/1.1 "); at != std::string::npos;) {
        const std::size_t next = replies.find("HTTP/1.1 ", at + 1);
        each.push_back(replies.substr(at, next - at));
        at = next;
    }
    // Seven requests went out in one piece on one connection; the last one asks to close it, which
    // is what ends the reading.
    ASSERT_EQ(each.size(), 7U) << replies;
    EXPECT_TRUE(each[0].starts_with("HTTP/1.1 200 OK\r\n")) << each[0];
    EXPECT_NE(each[0].find(fmt::format("\r\n\r\n{{\"passID\":7,\"index\":")), std::string::npos) << each[0];
    // The whole reply is compared, headers included, so the game cannot tell from it which way it
    // was answered.
    EXPECT_EQ(each[1], each[0]);
    EXPECT_EQ(each[2], each[0]);
    EXPECT_TRUE(each[3].starts_with("HTTP/1.1 404 Not Found\r\n")) << each[3];
    EXPECT_EQ(each[4], each[3]);
    EXPECT_TRUE(each[5].starts_with("HTTP/1.1 400 Bad Request\r\n")) << each[5];
    // The last asks to close, so only its Connection and Keep-Alive fields differ.
    std::string closing = each[5];
    const std::size_t keepAlive = closing.find("Keep-Alive: ");
    ASSERT_NE(keepAlive, std::string::npos) << closing;
    // Takes out the whole Keep-Alive line: the length runs to its line end, plus 2 for the
    // carriage return and newline.
    closing.erase(keepAlive, closing.find("\r\n", keepAlive) + 2 - keepAlive);
    // The Connection field goes in directly after the status line, so the order of the fields is
    // checked as well.
    closing.insert(closing.find("\r\n") + 2, "Connection: close\r\n");
    EXPECT_EQ(each[6], closing);
    std::size_t lines = 0;
    for (const LogCapture::Line& line : log.Lines())
        lines += line.message.starts_with("server: 127.0.0.1 POST /redpacket/song/guess/list -> ") ? 1 : 0;
    EXPECT_EQ(lines, 7U) << "one line per request, however it was answered";
    const json rank = PostJson("/rank", {{"userID", player}, {"rankType", 1}});
    EXPECT_EQ(rank["rankList"].at(0)["param"], 6.0) << "the level was stored";
}

TEST_F(GameServerRoutesTest, ASongIsSentAlikeFromMemoryAndByTheRouter)
{
    LogCapture log;
    const std::string get = "GET /songs/0/3.mp3 HTTP/1.1\r\nHost: x\r\n";
    // Plain (sent from memory), with a Connection header and with a range (both the router's),
    // and plain again as the last one.
    const std::string replies = Exchange(server->Port(),
        get + "\r\n" + get + "Connection: keep-alive\r\n\r\n" + get + "Range: bytes=0-9\r\n\r\n" + get + "Connection: close\r\n\r\n");
    const std::string song = SongBytes("0_3.text");
    std::vector<std::string> each;
    // Here the replies are cut by Content-Length, because a song is binary and could hold any
    // bytes, even those of a status line. "Content-Length: " has 16 characters, and stoul stops at
    // the end of the digits.
    for (std::size_t at = replies.find("HTTP/1.1 "); at != std::string::npos;) {
        const std::size_t headEnd = replies.find("\r\n\r\n", at);
        ASSERT_NE(headEnd, std::string::npos);
        const std::size_t length = replies.find("Content-Length: ", at);
        const std::size_t size = std::stoul(replies.substr(length + 16));
        each.push_back(replies.substr(at, headEnd + 4 + size - at));
        // The search for the next reply starts after the body, so nothing within the song is
        // looked at.
        at = replies.find("HTTP/1.1 ", headEnd + 4 + size);
    }
    ASSERT_EQ(each.size(), 4U) << replies.substr(0, 400);
    EXPECT_TRUE(each[0].starts_with("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n")) << each[0].substr(0, 200);
    EXPECT_TRUE(each[0].ends_with("\r\n\r\n" + song));
    EXPECT_EQ(each[1], each[0]);
    EXPECT_TRUE(each[2].starts_with("HTTP/1.1 206 ")) << each[2].substr(0, 200);
    EXPECT_TRUE(each[2].ends_with("\r\n\r\n" + song.substr(0, 10)));
    EXPECT_TRUE(each[3].ends_with("\r\n\r\n" + song));
    const std::string whole = fmt::format("GET /songs/0/3.mp3 -> 200 ({} bytes)", song.size());
    // Counts the lines that report the song's full size. The range reply sent 10 bytes, so its
    // line does not match, and of the four requests three should be found.
    const auto wholeLines = [&] {
        std::size_t lines = 0;
        for (const LogCapture::Line& line : log.Lines())
            lines += line.message.ends_with(whole) ? 1 : 0;
        return lines;
    };
    // A line may be written a moment after the client has its bytes, so this waits until three are
    // there. The exact check follows, and it also fails if there are more.
    PollUntil([&] { return wholeLines() >= 3; });
    EXPECT_EQ(wholeLines(), 3U) << "each whole song is logged once, with what went out";
    // Counts all four transfers, the one with the range as well.
    EXPECT_EQ(gameServer->TransfersStarted(), 4);
}

} // namespace

namespace {

TEST_F(GameServerWheelTest, TheWheelNeverLandsOnTheBigRedPacketsTheGameDoesNotPay)
{
    // Areas 1 and 3 (the 5元 and 20元 slots) are never the result: the game would stop on a
    // cash slot and pay hint props. Every other area still comes up.
    std::set<int> areas;
    // 200 players with 5 spins each give 1,000 draws, enough for each area with a fair weight to
    // turn up. The seed is fixed, so the set is the same at each run.
    for (int player = 0; player < 200; ++player) {
        const std::string udid = "big-" + std::to_string(player);
        for (int spin = 0; spin < GameServerRoutes::kSpinsPerDay; ++spin)
            areas.insert(PostJson("/turntable/trigger/v2", json::object(), {{"deviceudid", udid}})["areaID"].get<int>());
    }
    EXPECT_EQ(areas, (std::set<int> {2, 4, 5, 6, 7, 8}));
}

} // namespace
