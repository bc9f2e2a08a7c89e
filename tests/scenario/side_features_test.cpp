// The wheel and the rank list of a game against the reference server on loopback: a spin the
// server decides, paid with a video and granted in the game; the rank list of the server's
// players, asked for once in five minutes.

#include "engine/net/http_client.h"
#include "engine/runtime/engine.h"
#include "engine/scene/scene.h"
#include "engine/scene/text.h"
#include "engine/scene/scroll_list.h"
#include "engine/storage/key_value_store.h"
#include "game/features/level_ads.h"
#include "game/net/game_net_work_manager.h"
#include "game/shell/coins_system.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/main.h"
#include "game/shell/ui_manager.h"
#include "game/side/rank_window.h"
#include "game/side/wheel_window.h"
#include "server/reference_server.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view kHomePanel = "Panels/MainScene/HomePanel/";

/// The reference server with every standard module and the served config document.
std::unique_ptr<ReferenceServer> StartServer()
{
    ServerOptions options;
    // Port 0 has the system pick a free port, so runs side by side don't collide. The game learns
    // the real address afterwards from Origin().
    options.port = 0;
    options.config = SourceDir() / "server" / "data" / "GameConfig.json";
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    // The chain stops at the first step that fails. The modules are added before Start, so the
    // server has its routes from the first request on.
    if (!server || !AddStandardModules(**server).Ok() || !(*server)->Start().Ok()) {
        ADD_FAILURE() << "the server cannot start";
        return nullptr;
    }
    return std::move(*server);
}

/// A game logged in to the reference server, playing the built-in levels, whose rewarded
/// videos are watched to the end at once.
struct ServedGame {
    // The game's options need the address of a running server, so the server member is declared,
    // and therefore built, before the game. They are destroyed in the reverse order, which keeps
    // the server up for as long as the game can talk to it.
    ServedGame()
        : server(StartServer())
        , game(Options(*server))
    {
        // The login goes over the network, so the constructor waits for it. The tests can then
        // read the served config and tap the home panel straight away.
        EXPECT_TRUE(game.AwaitWork([this] { return game.GetGame().GetMain().isInit; })) << "the login";
        game.Advance(1);
        // In place of the ad policy, set up by now.
        game.GetGame().Ads().showRewardedVideo = [this](std::string_view placement, std::function<void()> onReward) {
            // The placement is noted before the reward runs, so the list is complete whatever the
            // reward sets off. The callback holds this object's address, so a ServedGame has to
            // stay where it was built, as the local of a test.
            videos.emplace_back(placement);
            onReward();
        };
    }
    static TestGame::Options Options(const ReferenceServer& server)
    {
        TestGame::Options options;
        options.settings.Set("serverHost", server.Origin());
        options.settings.Set("Release", "false");
        return options;
    }
    void Tap(std::string_view path)
    {
        // A failed assertion here leaves this helper and not the test that called it, which goes
        // on to its own checks.
        Result<void> tapped = game.Tap(path);
        ASSERT_TRUE(tapped.Ok()) << tapped.GetError().message;
        // Runs a little past the opening animation, so the next tap meets a window at its full
        // size.
        game.Advance(UIManager::kScaleInSeconds + 0.1);
    }

    std::unique_ptr<ReferenceServer> server;
    TestGame game;
    std::vector<std::string> videos;
};

TEST(SideFeatures, TheWheelStopsOnTheServersSlotAndGrantsItsPrize)
{
    ServedGame served;
    Game& game = served.game.GetGame();
    ASSERT_TRUE(game.Constants().isOpenWheel) << "the served config turns the wheel on";
    // The balances before the spin are kept, because the checks at the end compare gains and not
    // totals.
    const int coins = game.Coins().Coins();
    KeyValueStore& store = served.game.GetEngine().Store();
    const int props = store.GetInt(game.Constants().TipsKey);

    served.Tap(std::string(kHomePanel) + "WheelButton");
    auto* wheel = dynamic_cast<WheelWindow*>(game.Windows().FindWindow(WindowType::WheelWindow));
    ASSERT_NE(wheel, nullptr);
    served.Tap("Windows/WheelWindow/WindowContent/SpinBtn");
    // Comparing the whole list proves that one video was asked for, and for this placement.
    EXPECT_EQ(served.videos, (std::vector<std::string> {"Wheel"}));
    ASSERT_TRUE(served.game.AwaitWork([wheel] { return wheel->IsStart(); })) << "the server's answer";
    // One spin of the five is used: 5 - 1 = 4. The count in memory and the one in the store have
    // to agree.
    EXPECT_EQ(game.GetMain().wheelCount, 4);
    EXPECT_EQ(store.GetInt("Wheel_Count"), 4);

    // At most 60 * 15 = 900 frames, so a wheel that keeps turning fails the assertion below
    // instead of hanging the run.
    for (int frame = 0; frame < 60 * 15 && wheel->IsStart(); ++frame)
        served.game.Advance(HeadlessHost::kFrameSeconds);
    ASSERT_FALSE(wheel->IsStart());
    // The blinking that follows the stop is run through before the prize is read.
    served.game.Advance(WheelWindow::kBlinkSeconds + 0.1);
    const int stop = wheel->RealIndex();
    const int prize = WheelWindow::PrizeSlot(stop);
    // The server picks the slot, so the expectation is worked out from where the wheel stopped.
    // Prize slot 5, for example, has to bring 30 coins and leave the tips as they were, while slot
    // 7 brings 2 tips and no coins. The slots not named here bring neither.
    const int expectedCoins = prize == 3 ? 10 : prize == 4 ? 15 : prize == 5 ? 30 : 0;
    const int expectedProps = prize == 6 ? 1 : prize == 7 ? 2 : 0;
    EXPECT_EQ(game.Coins().Coins() - coins, expectedCoins) << "stopped on slot " << stop;
    EXPECT_EQ(store.GetInt(game.Constants().TipsKey) - props, expectedProps) << "stopped on slot " << stop;
    EXPECT_EQ(served.game.GetEngine().GetScene().Root().Find<Text>("Windows/WheelWindow/WindowContent/Count")->GetText(),
        "剩余次数:4/5");
}

TEST(SideFeatures, TheRankListShowsTheServersPlayersAndIsAskedForOnceInFiveMinutes)
{
    ServedGame served;
    Game& game = served.game.GetGame();
    // Another player of the server who has passed 29 levels.
    httplib::Client peer("127.0.0.1", served.server->Port());
    const auto post = [&peer](const std::string& path, const nlohmann::json& body) {
        // Four zero bytes follow the JSON text. They are built by count, since a string literal
        // converted to std::string would end at its first zero.
        httplib::Result result = peer.Post("/redpacket" + path, body.dump() + std::string(4, '\0'), "application/json");
        EXPECT_TRUE(result && result->status == 200);
        // With exceptions off, an unreadable answer becomes a discarded value instead of a throw,
        // and a missing answer becomes a JSON null.
        return result ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json {};
    };
    // The server names the new player in its answer, and the next request reports that player's
    // progress under the same userID.
    const auto other = post("/song/get/user", {{"device", "android"}, {"deviceudid", "another-phone"}})["userID"];
    post("/song/guess/list", {{"userID", other}, {"passID", 30}, {"type", 0}, {"passedLevels", 29}});

    // The counter is declared before the subscription whose handler refers to it, so it is
    // destroyed after it.
    int replies = 0;
    Subscription counted = game.GameServer().AddHandler("GCData_Rank", [&replies](const nlohmann::json&) { ++replies; });
    served.Tap(std::string(kHomePanel) + "Buttons/RankButton");
    auto* rank = dynamic_cast<RankWindow*>(game.Windows().FindWindow(WindowType::RankWindow));
    ASSERT_NE(rank, nullptr);
    ASSERT_TRUE(served.game.AwaitWork([&replies] { return replies == 1; }));
    // The list is optional: no value means that none was kept yet, which differs from an empty
    // one. The size of 1 then shows that the player without a passed level is left out.
    ASSERT_TRUE(rank->List(1).has_value());
    ASSERT_EQ(rank->List(1)->size(), 1U);
    EXPECT_EQ(rank->List(1)->front().param, 29.0);
    EXPECT_EQ(rank->ListView()->RowCount(), 1);
    const auto ownRow = [&served](std::string_view part) {
        return served.game.GetEngine().GetScene().Root().Find<Text>(
            std::string("Windows/RankWindow/WindowContent/MyRank/Self/") + std::string(part))->GetText();
    };
    EXPECT_EQ(ownRow("Rank"), "-") << "this player has passed no level, so is not listed";
    EXPECT_EQ(ownRow("Score"), "0");

    served.Tap("Windows/RankWindow/WindowContent/CloseBtn");
    // Four minutes are 240 seconds, and the pauses of the taps add little, so the second opening
    // falls well within the 300 seconds.
    served.game.Advance(4 * 60);
    served.Tap(std::string(kHomePanel) + "Buttons/RankButton");
    // Read directly after the tap, before the test waits for any work, so a request still under
    // way would show here.
    EXPECT_EQ(game.Http().Pending(), 0) << "nothing asked again within five minutes";
    ASSERT_TRUE(served.game.AwaitWork([&game] { return game.Http().Pending() == 0; }));
    served.game.Advance(0.2);
    // Still the one reply from the first opening. The wait and the short advance before this give
    // a late second reply the chance to be counted.
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(rank->ListView()->RowCount(), 1) << "the kept list is shown";
}

} // namespace
