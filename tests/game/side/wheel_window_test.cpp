/*
 * Takes the wheel from the tap on its button to the prize: a tap asks for a video, its reward
 * sends the spin request, the reply names the slot, and the prize follows after turning and
 * blinking. Most tests start from a fixture that has already sent the request, so they only choose
 * the reply and the time that passes. Coins and hint props are compared with amounts noted before
 * the spin. The closing tests cover the stored daily count and the two buttons that lead to the
 * wheel.
 */
#include "game/features/game_win_window.h"
#include "game/features/level_ads.h"
#include "game/side/wheel_window.h"
#include "engine/scene/button.h"
#include "tests/game/side/side_fixture.h"

namespace {

constexpr std::string_view kSpin = "Windows/WheelWindow/WindowContent/SpinBtn";

/// A wheel window shown with spins left, the video watched and the spin asked for.
struct Spin : SideGame {
    // The order matters: spins must be left before the tap, and coins and props are noted before
    // anything can be granted. Calling reward stands for the watched video, and the request is
    // expected only after it.
    Spin()
    {
        GetMain().wheelCount = 5;
        Show(WindowType::WheelWindow);
        coins = game.GetGame().Coins().Coins();
        props = Store().GetInt("num_boosters_Tips");
        Tap(kSpin);
        EXPECT_EQ(placements, (std::vector<std::string> {"Wheel"}));
        reward();
        EXPECT_EQ(Sent("CGData_Turntable_Trigger_v2").size(), 1U);
    }
    WheelWindow& Wheel() { return Window<WheelWindow>(WindowType::WheelWindow); }
    // Areas count from 1. The cash sum is in yuan, so the default 1.5 arrives at the balance seam
    // as 150 fen.
    void Answer(int area, int left = 3, double cash = 1.5)
    {
        server.Reply("GCData_Turntable_Trigger_v2", {{"areaID", area}, {"surplusTurntableNum", left}, {"sumCash", cash}});
    }
    int coins = 0;
    int props = 0;
};

// Strict comparisons, so touching edges do not overlap: with a from 0 to 10 and b from 10 to 20,
// the test 10 < 10 fails.
bool Overlap(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/// The buttons and texts under a node that the toast overlaps.
std::vector<std::string> CoveredBy(const Node& toast, const Node& root)
{
    std::vector<std::string> covered;
    // The lambda is handed to itself as a parameter, because it cannot refer to its own name while
    // being defined.
    const auto walk = [&](const Node& node, const auto& self) -> void {
        // An inactive node hides its whole subtree, so its children are skipped too.
        if (!node.ActiveSelf())
            return;
        // A button counts even without a caption, a text only if it has something to show.
        const auto* text = node.GetWidget<Text>();
        if ((node.GetWidget<Button>() || (text && !text->GetText().empty())) && Overlap(node.WorldRect(), toast.WorldRect()))
            covered.push_back(node.Path());
        for (const auto& child : node.Children())
            self(*child, self);
    };
    walk(root, walk);
    return covered;
}

TEST(WheelWindow, EverySlotNamesItsUnitAndOnlyTheSpinButtonStartsASpin)
{
    SideGame side;
    side.GetMain().wheelCount = 5;
    side.Show(WindowType::WheelWindow);
    // Slots 0 to 2 name cash, 3 to 5 coins, and 6 and 7 hints.
    const std::string units[] = {"元", "元", "元", "金币", "金币", "金币", "提示", "提示"};
    for (int slot = 0; slot < WheelWindow::kSlots; ++slot) {
        const std::string label = side.TextAt("Windows/WheelWindow/WindowContent/Wheel/Reward" + std::to_string(slot));
        EXPECT_NE(label.find(units[slot]), std::string::npos) << "slot " << slot << ": " << label;
    }
    EXPECT_NE(side.TextAt("Windows/WheelWindow/WindowContent/Message").find("视频"), std::string::npos)
        << "the window says a spin costs a video";
    (void)side.game.Tap("Windows/WheelWindow/WindowContent/Hub");
    EXPECT_TRUE(side.placements.empty()) << "the hub is decoration";
    // The same check with the real button shows that a tap here does reach the video, so the hub's
    // empty result means something.
    side.Tap(kSpin);
    EXPECT_EQ(side.placements.size(), 1U);
}

TEST(WheelWindow, StopsOnTheServersSlotAndGrantsItsPrizeOnce)
{
    struct Case {
        int area;
        int stopSlot; // -1: no spin
        int coins;
        int props;
        std::string tip;
    };
    const std::string cash = "恭喜你获得 0.5元现金红包";
    // The stop slot is the area minus one. Areas 0 and 9 lie just outside the eight slots and
    // grant nothing.
    const Case cases[] = {
        {0, -1, 0, 0, ""},
        {1, 0, 0, 2, "恭喜你获得 提示道具x2"}, // the 5元 slot grants the two hint props
        {2, 1, 0, 0, cash},
        {3, 2, 0, 2, "恭喜你获得 提示道具x2"}, // so does the 20元 slot
        {4, 3, 10, 0, "恭喜你获得 金币x10"},
        {5, 4, 15, 0, "恭喜你获得 金币x15"},
        {6, 5, 30, 0, "恭喜你获得 金币x30"},
        {7, 6, 0, 1, "恭喜你获得 提示道具x1"},
        {8, 7, 0, 2, "恭喜你获得 提示道具x2"},
        {9, -1, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "area " << c.area);
        Spin spin;
        spin.Answer(c.area);
        // Spins left and cash are taken from the reply even when its area names no slot, so these
        // checks hold for areas 0 and 9 too.
        EXPECT_EQ(spin.GetMain().wheelCount, 3);
        EXPECT_EQ(spin.Store().GetInt("Wheel_Count"), 3);
        EXPECT_EQ(spin.balances, (std::vector<std::int64_t> {150}));
        EXPECT_EQ(spin.TextAt("Windows/WheelWindow/WindowContent/Count"), "剩余次数:3/5");
        if (c.stopSlot < 0) {
            EXPECT_FALSE(spin.Wheel().IsStart()) << "a slot that does not exist is not spun to";
        } else {
            spin.game.Advance(WheelWindow::kStopAfterSeconds - 0.1);
            EXPECT_TRUE(spin.Wheel().IsStart()) << "no stop before four seconds";
            // Steps frame by frame to catch the moment the wheel halts, before the blink is over
            // and the prize is due. The limit of 720 frames keeps a wheel that does not stop from
            // hanging the test.
            for (int frame = 0; frame < 60 * 12 && spin.Wheel().IsStart(); ++frame)
                spin.game.Host().Frame();
            EXPECT_FALSE(spin.Wheel().IsStart());
            EXPECT_EQ(spin.game.GetGame().Coins().Coins(), spin.coins) << "granted after the blink";
            spin.game.Advance(WheelWindow::kBlinkSeconds + 0.05);
            EXPECT_EQ(spin.Wheel().RealIndex(), c.stopSlot);
            EXPECT_TRUE(spin.Wheel().Slots()[static_cast<std::size_t>(c.stopSlot)].Selected()) << "the stop stays lit";
        }
        EXPECT_EQ(spin.game.GetGame().Coins().Coins() - spin.coins, c.coins);
        EXPECT_EQ(spin.Store().GetInt("num_boosters_Tips") - spin.props, c.props);
        EXPECT_EQ(spin.Toast(), c.tip);
        if (!c.tip.empty()) {
            const Node& toast = *spin.game.GetGame().Tips().RootNode()->FindInDescendants("TipsFather");
            const Node& window = *spin.game.GetEngine().GetScene().Find("Windows/WheelWindow");
            // front() is evaluated only when the check fails, and then the list has at least one
            // entry.
            EXPECT_TRUE(CoveredBy(toast, window).empty()) << "the prize covers " << CoveredBy(toast, window).front();
            // Without this, a toast far away from the window would pass the check above.
            EXPECT_TRUE(Overlap(toast.WorldRect(), window.FindInDescendants("WindowContent")->WorldRect()));
        }
        // The prize has been paid by now, so closing must not treat the spin as unfinished and pay
        // it again.
        spin.Tap("Windows/WheelWindow/WindowContent/CloseBtn");
        EXPECT_EQ(spin.game.GetGame().Coins().Coins() - spin.coins, c.coins) << "closing grants nothing more";
    }
}

TEST(WheelWindow, TapsWhileAskingOrSpinningDoNothing)
{
    Spin spin;
    // The fixture has sent the request but no reply has come, so this tap falls into the asking
    // state.
    spin.Tap(kSpin);
    EXPECT_EQ(spin.placements.size(), 1U) << "the spin is still being asked for";
    spin.reward(); // a late second reward of the same video
    EXPECT_EQ(spin.Sent("CGData_Turntable_Trigger_v2").size(), 1U);
    spin.Answer(5);
    // One second after the reply is well before the earliest stop, so the next tap meets a turning
    // wheel.
    spin.game.Advance(1);
    spin.Tap(kSpin);
    EXPECT_EQ(spin.placements.size(), 1U) << "the wheel is turning";
}

TEST(WheelWindow, AnUnansweredSpinFreesTheButtonAfterAWhile)
{
    Spin spin;
    // No reply comes. The request has to be given up within this time, after which a new tap asks
    // for a second video.
    spin.game.Advance(10.5);
    EXPECT_FALSE(spin.Wheel().IsRequest());
    spin.Tap(kSpin);
    EXPECT_EQ(spin.placements.size(), 2U);
}

TEST(WheelWindow, ClosingMidSpinGrantsThePrizeAtOnceAndOnlyOnce)
{
    Spin spin;
    spin.Answer(6);
    // Still turning, so the prize of area 6 is known but not yet paid when the window closes.
    spin.game.Advance(1.5);
    spin.Tap("Windows/WheelWindow/WindowContent/CloseBtn");
    EXPECT_EQ(spin.game.GetGame().Coins().Coins() - spin.coins, 30);
    EXPECT_EQ(spin.Toast(), "恭喜你获得 金币x30");
    // Long enough for the rest of the turn and the blink. A grant left pending would raise the
    // gain from 30 to 60.
    spin.game.Advance(20);
    EXPECT_EQ(spin.game.GetGame().Coins().Coins() - spin.coins, 30);
}

TEST(WheelWindow, WithoutSpinsLeftNoVideoIsAskedFor)
{
    SideGame side;
    // Set before the showing, as the count text is read from the open window.
    side.GetMain().wheelCount = 0;
    side.Show(WindowType::WheelWindow);
    side.Tap(std::string(kSpin));
    EXPECT_TRUE(side.placements.empty());
    EXPECT_EQ(side.Toast(), "今日转盘次数已用尽");
    EXPECT_EQ(side.TextAt("Windows/WheelWindow/WindowContent/Count"), "剩余次数:0/5");
}

TEST(WheelWindow, SpinsLeftHoldForTheDayTheyWereStored)
{
    TestGame::Options options = SideGame::Options();
    TempDir dir;
    options.dataDir = dir.Path();
    {
        SideGame first(options);
        EXPECT_EQ(first.GetMain().wheelCount, WheelWindow::kDailySpins) << "nothing stored yet";
        first.GetMain().wheelCount = 5;
        first.Show(WindowType::WheelWindow);
        first.Tap(std::string(kSpin));
        first.reward();
        first.server.Reply("GCData_Turntable_Trigger_v2", {{"areaID", 4}, {"surplusTurntableNum", 2}, {"sumCash", 0}});
    }
    options.start += std::chrono::hours(1);
    // Each temporary game lives for one statement, so the following one starts from what it
    // stored.
    EXPECT_EQ(SideGame(options).GetMain().wheelCount, 2) << "later that day";
    SideGame(options).side->SetSpinsLeft(1); // as the cash login tells it
    EXPECT_EQ(SideGame(options).GetMain().wheelCount, 1);
    // The stored 1 belongs to the day before and is dropped in favour of the full daily number.
    options.start += std::chrono::hours(24);
    EXPECT_EQ(SideGame(options).GetMain().wheelCount, WheelWindow::kDailySpins) << "the next day";
}

} // namespace

namespace {

TEST(WheelButton, TheResultWindowsButtonOpensTheWheelOverItsNativeAd)
{
    TestGame::Options options;
    options.runStart = false;
    TestGame game(options);
    int nativeHides = 0;
    int bannerHides = 0;
    game.GetGame().Ads().hideNative = [&nativeHides] { ++nativeHides; };
    game.GetGame().Ads().hideBanner = [&bannerHides] { ++bannerHides; };
    // Switched on before the result window is shown, so the wheel button is there to be tapped.
    game.GetGame().Constants().isOpenWheel = true;
    UIManager& windows = game.GetGame().Windows();
    GameWinWindowData data;
    windows.ShowWindow(WindowType::GameWinWindow, &data);
    game.Advance(2);
    // Noted after the window has settled, so hides from its own showing do not count and just the
    // one caused by the wheel is measured.
    const int hidesBefore = nativeHides;
    ASSERT_TRUE(game.Tap("Windows/GameWinWindow/WindowContent/WheelButton").Ok());
    game.Advance(UIManager::kScaleInSeconds + 0.1);
    EXPECT_TRUE(windows.IsShown(WindowType::WheelWindow));
    EXPECT_EQ(nativeHides, hidesBefore + 1) << "the result window's native ad goes while the wheel is up";
}

} // namespace

namespace {

TEST(WheelButton, TheHomePanelsButtonShowsItsDotWhileSpinsAreLeft)
{
    TestGame game;
    Node* dot = game.GetEngine().GetScene().Find("Panels/MainScene/HomePanel/WheelButton/redTips");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(game.GetGame().GetMain().wheelCount, WheelWindow::kDailySpins);
    EXPECT_TRUE(dot->ActiveSelf());
    game.GetGame().Side().SetSpinsLeft(0);
    // Gives the panel a few frames to take over the new count before the dot is read.
    game.Advance(0.1);
    EXPECT_FALSE(dot->ActiveSelf());
}

} // namespace
