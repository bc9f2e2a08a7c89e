#include "game/redpacket/pao_ma_deng_manager.h"

#include "engine/runtime/engine.h"
#include "game/config/idiom_config.h"
#include "game/redpacket/red_manager.h"
#include "game/shell/scenes_manager.h"
#include "tests/support/game/test_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using Lines = std::vector<std::string>;

/// A ticker over a names text of the test's own, on a running game's engine.
struct Ticker {
    explicit Ticker(std::string names)
    {
        Game& game = test.GetGame();
        Engine& engine = test.GetEngine();
        auto made = PaoMaDengManager::Create(PaoMaDengManager::Services {
            game.Templates(), game.TopBarLayer(), engine.Tweens(), engine.Routines(), engine.Rng(), std::move(names)});
        EXPECT_TRUE(made) << (made ? "" : made.GetError().message);
        if (made)
            marquee = std::move(made.Value());
    }
    /// Steps the game, noting every line shown, until the ticker stops or the time is up.
    Lines Run(double seconds)
    {
        Lines shown;
        for (double t = 0; t < seconds; t += 0.1) {
            if (marquee->StripVisible() && (shown.empty() || shown.back() != marquee->CurrentLine()))
                shown.push_back(marquee->CurrentLine());
            test.Advance(0.1);
        }
        return shown;
    }
    static TestGame::Options NotStarted()
    {
        TestGame::Options options;
        options.runStart = false;
        return options;
    }
    TestGame test {NotStarted()};
    std::unique_ptr<PaoMaDengManager> marquee;
};

}

TEST(PaoMaDengManager, MakesOneLinePerNameAndKeepsTheLastPieceBare)
{
    struct Case {
        const char* names;
        Lines lines;
    };
    const Case cases[] = {
        {"小鹿,阿杰,", {"用户小鹿提现100元成功", "用户阿杰提现100元成功", ""}},
        {"小鹿,阿杰", {"用户小鹿提现100元成功", "阿杰"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(PaoMaDengManager::MakeLines(c.names, 100), c.lines);
    }
}

TEST(PaoMaDengManager, ShowsEveryLineOnceThenStopsByItself)
{
    Ticker ticker("小鹿,阿杰,橘子,");
    PaoMaDengManager& marquee = *ticker.marquee;
    marquee.StartShowTips();
    EXPECT_TRUE(marquee.IsShowing());
    EXPECT_TRUE(marquee.StripVisible());
    EXPECT_EQ(marquee.Waiting().size(), 3U); // the first of four shows at once

    // Four lines of 4 s with gaps of at most 2.2 s fit well within 30 s.
    Lines shown = ticker.Run(30);
    EXPECT_FALSE(marquee.IsShowing());
    EXPECT_FALSE(marquee.StripVisible());
    std::sort(shown.begin(), shown.end());
    Lines expected = PaoMaDengManager::MakeLines("小鹿,阿杰,橘子,", 100);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

TEST(PaoMaDengManager, StartingAgainRunsOneLoopWithoutRepeatingWaitingLines)
{
    Ticker ticker("a,b,c,d,e,");
    PaoMaDengManager& marquee = *ticker.marquee;
    marquee.StartShowTips();
    const std::string first = marquee.CurrentLine();
    ticker.test.Advance(1);
    marquee.StartShowTips();
    // The line on screen had left the stack, so it comes back; the waiting ones do not.
    const Lines& waiting = marquee.Waiting();
    EXPECT_EQ(std::set<std::string>(waiting.begin(), waiting.end()).size(), waiting.size());
    EXPECT_EQ(waiting.size(), 5U);
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), first), first == marquee.CurrentLine() ? 0 : 1);

    // One loop shows a line at most every 4.5 s; two would show them twice as often.
    const Lines shown = ticker.Run(9);
    EXPECT_LE(shown.size(), 2U);
}

TEST(PaoMaDengManager, StoppingHidesAtOnceAndShowsNoFurtherLine)
{
    Ticker ticker("a,b,c,");
    PaoMaDengManager& marquee = *ticker.marquee;
    marquee.StartShowTips();
    ticker.test.Advance(1);
    const std::size_t waiting = marquee.Waiting().size();
    marquee.StopShowTips();
    EXPECT_FALSE(marquee.StripVisible());
    EXPECT_TRUE(ticker.Run(20).empty());
    EXPECT_EQ(marquee.Waiting().size(), waiting);
}

TEST(PaoMaDengManager, TheLevelPanelStopsItAndTheHomePanelStartsItAgain)
{
    TestGame test;
    Game& game = test.GetGame();
    ASSERT_NE(game.Marquee(), nullptr);
    PaoMaDengManager& marquee = *game.Marquee();
    // Red packets off: the home panel does not start it.
    game.Scenes().OpenFillGameScene();
    test.Advance(0.5);
    game.Scenes().CloseFillGameScene();
    test.Advance(0.5);
    EXPECT_FALSE(marquee.IsShowing());

    // A config turning red packets on starts it once; the starter consumes the switch.
    IdiomConfig config;
    config.redPacketConfig.isOpenRedEnvelope = true;
    game.RedStarter().Init(config);
    ASSERT_TRUE(marquee.StripVisible());

    game.Scenes().OpenFillGameScene();
    test.Advance(0.5);
    EXPECT_FALSE(marquee.IsShowing());
    EXPECT_FALSE(marquee.StripVisible());

    game.Scenes().CloseFillGameScene();
    test.Advance(0.5);
    EXPECT_TRUE(marquee.IsShowing());
    EXPECT_TRUE(marquee.StripVisible());
}
