/*
 * Checks the rank window's two tabs: when a list is asked for again, under which tab a reply is
 * kept, and how rows and the player's own row are drawn. The fixture opens and closes the window
 * through the scene and replies through the fake server, while Asked gives the history of requests
 * that the caching tests compare. Lists outlive a closing of the window, so the time advanced
 * between showings matters. Replies are matched to requests in order when their rows do not name a
 * tab, which makes the order of taps and answers part of each case.
 */
#include "engine/scene/image.h"
#include "engine/scene/scroll_list.h"
#include "game/shell/gameplay_constants.h"
#include "game/side/rank_window.h"
#include "tests/game/side/side_fixture.h"

namespace {

constexpr std::string_view kWindow = "Windows/RankWindow/WindowContent/";

// Values fall by one from 100 and icons run through 0 to 9 repeatedly: row 12 gets icon "2" and
// value 88.
nlohmann::json Rows(int count, int rankType)
{
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back({{"nickname", "p" + std::to_string(i)}, {"icon", std::to_string(i % 10)}, {"param", 100.0 - i},
            {"rankType", rankType}});
    return rows;
}

struct Rank : SideGame {
    RankWindow& Window() { return SideGame::Window<RankWindow>(WindowType::RankWindow); }
    void Open()
    {
        Show(WindowType::RankWindow);
    }
    // Waits out the closing animation, so that a following Open is a new showing.
    void Close()
    {
        Tap(std::string(kWindow) + "CloseBtn");
        game.Advance(UIManager::kScaleOutSeconds + 0.1);
    }
    void Answer(int count, int rankType, int selfRank = 4)
    {
        server.Reply("GCData_Rank", {{"selfRank", selfRank}, {"rankList", Rows(count, rankType)}});
    }
    /// The rank types asked for so far.
    [[nodiscard]] std::vector<int> Asked() const
    {
        std::vector<int> types;
        for (const auto& body : Sent("CGData_Rank"))
            types.push_back(body["rankType"].get<int>());
        return types;
    }
};

TEST(RankWindow, KeepsEachTabsListForFiveMinutes)
{
    Rank rank;
    rank.game.GetGame().Constants().PlayId = 77;
    rank.Open();
    rank.Answer(30, 1);
    rank.Close();
    // The overall list came just before this, so it is a little over 240 s old at the next opening
    // and still counts as fresh. The 61 s further down bring it past 300 s, and the same opening
    // then sends a request.
    rank.game.Advance(4 * 60);
    rank.Open();
    EXPECT_EQ(rank.Asked(), (std::vector<int> {1})) << "reopened within five minutes";
    rank.Tap(std::string(kWindow) + "Tabs/WeekRank");
    // The weekly list gets its own reply, yet going back to the overall tab must show 30 rows and
    // not these 8.
    rank.Answer(8, 2);
    rank.Tap(std::string(kWindow) + "Tabs/Rank");
    EXPECT_EQ(rank.Asked(), (std::vector<int> {1, 2})) << "back to the kept overall list";
    EXPECT_EQ(rank.Window().ListView()->TotalCount(), 30);
    rank.Close();
    rank.game.Advance(61);
    rank.Open();
    EXPECT_EQ(rank.Asked(), (std::vector<int> {1, 2, 1})) << "five minutes after it came";
    EXPECT_EQ(rank.Sent("CGData_Rank").back()["userID"], 77);
    EXPECT_EQ(rank.Window().ListView()->TotalCount(), 30) << "the stale list stays until the new one comes";
}

TEST(RankWindow, AReplyIsFiledUnderTheTabItWasAskedFor)
{
    // With rank type 1 the rows name their tab. With 0 they name none, and the reply has to go to
    // the request sent first, not to the weekly tab now on screen.
    for (const bool rowsSayTheirTab : {true, false}) {
        SCOPED_TRACE(rowsSayTheirTab ? "rows with their tab" : "rows without");
        Rank rank;
        rank.Open(); // asks for the overall list
        rank.Tap(std::string(kWindow) + "Tabs/WeekRank"); // and the weekly one before the first reply
        EXPECT_EQ(rank.Asked(), (std::vector<int> {1, 2}));
        rank.Answer(12, rowsSayTheirTab ? 1 : 0);
        EXPECT_EQ(rank.Window().RankType(), 2);
        ASSERT_TRUE(rank.Window().List(1).has_value());
        EXPECT_EQ(rank.Window().List(1)->size(), 12U);
        // Nothing may be stored for the weekly tab, or its own later reply would be taken for an
        // update of a wrong list.
        EXPECT_FALSE(rank.Window().List(2).has_value());
        EXPECT_FALSE(rank.game.GetEngine().GetScene().Find(std::string(kWindow) + "List")->ActiveSelf())
            << "the weekly tab has nothing to show yet";
    }
}

TEST(RankWindow, RowsShowMedalsPlacesHeadsAndPlainNicknames)
{
    Rank rank;
    rank.Open();
    nlohmann::json rows = Rows(5, 1);
    rows[0]["nickname"] = "<b>boss</b>";
    // Rows 1 and 2 get icons that cannot be used, one not a number and one too high. Row 4 keeps
    // its icon "4" and shows that valid icons do differ from picture 0.
    rows[1]["icon"] = "x7";
    rows[2]["icon"] = "10";
    rows[3]["param"] = 35.0;
    rank.server.Reply("GCData_Rank", {{"rankList", rows}});
    const ScrollList& list = *rank.Window().ListView();
    ASSERT_EQ(list.RowCount(), 5);
    // Looks a row up by the item it shows, since the list itself maps rows to items and the child
    // index need not be the place. Throwing ends the test at once instead of handing back a row
    // that shows something else.
    const auto row = [&list](int item) -> Node& {
        for (int i = 0; i < list.RowCount(); ++i) {
            if (list.ItemOfRow(i) == item)
                return list.Content()->Child(static_cast<std::size_t>(i));
        }
        throw std::runtime_error("no row");
    };
    EXPECT_TRUE(row(0).Find("Medal")->ActiveSelf());
    EXPECT_EQ(row(0).Find<Text>("Medal/MedalRank")->GetText(), "1");
    EXPECT_FALSE(row(3).Find("Medal")->ActiveSelf());
    // Items count from 0 and places from 1, so item 3 is place 4 and has no medal.
    EXPECT_EQ(row(3).Find<Text>("Rank")->GetText(), "4");
    EXPECT_EQ(row(3).Find<Text>("Score")->GetText(), "35");
    const Text& name = *row(0).Find<Text>("Name");
    EXPECT_EQ(name.GetText(), "<b>boss</b>");
    EXPECT_FALSE(name.RichText()) << "a nickname is never markup";
    const Color picture0 = row(0).Find<Image>("Head")->GetColor();
    EXPECT_EQ(row(1).Find<Image>("Head")->GetColor(), picture0) << "an icon that is no number shows picture 0";
    EXPECT_EQ(row(2).Find<Image>("Head")->GetColor(), picture0) << "so does one beyond the pictures";
    EXPECT_NE(row(4).Find<Image>("Head")->GetColor(), picture0);
}

TEST(RankWindow, TheOwnRowShowsThePlaceTheServerGives)
{
    struct Case {
        int selfRank;
        const char* shown;
        bool medal;
    };
    // Place 1 carries a medal, place 4 does not, and 0 means the player is not in the list. The
    // plain place text is filled in even where the medal is shown.
    for (const Case& c : {Case {1, "1", true}, Case {4, "4", false}, Case {0, "-", false}}) {
        SCOPED_TRACE(c.selfRank);
        Rank rank;
        rank.Open();
        rank.Answer(5, 1, c.selfRank);
        const std::string self = std::string(kWindow) + "MyRank/Self/";
        EXPECT_EQ(rank.TextAt(self + "Rank"), c.shown);
        EXPECT_EQ(rank.game.GetEngine().GetScene().Find(self + "Medal")->ActiveSelf(), c.medal);
    }
}

TEST(RankWindow, TheOwnRowShowsThePlaceAndValueTheServerCountsInEachList)
{
    Rank rank;
    // The local level differs from the 5 in the reply, so a score of "5" can only have come from
    // the server.
    rank.game.GetGame().GetMain().levelId = 3; // what the game counts may be behind the server
    rank.Open();
    const std::string self = std::string(kWindow) + "MyRank/Self/";
    rank.server.Reply("GCData_Rank", {{"selfRank", 2}, {"selfParam", 5.0}, {"rankList", Rows(4, 1)}});
    EXPECT_EQ(rank.TextAt(self + "Medal/MedalRank"), "2");
    EXPECT_EQ(rank.TextAt(self + "Score"), "5");
    EXPECT_EQ(rank.TextAt(self + "Name"), "我");

    rank.Tap(std::string(kWindow) + "Tabs/WeekRank");
    rank.server.Reply("GCData_Rank", {{"selfRank", 0}, {"selfParam", 0.0}, {"rankList", Rows(2, 2)}});
    EXPECT_EQ(rank.TextAt(self + "Rank"), "-") << "not in this week's list";
    EXPECT_EQ(rank.TextAt(self + "Score"), "0") << "no level passed this week";
    // No reply follows this tap, so the own row has to be restored from what was kept with the
    // overall list.
    rank.Tap(std::string(kWindow) + "Tabs/Rank");
    EXPECT_EQ(rank.TextAt(self + "Score"), "5") << "each list keeps its own";
}

TEST(RankWindow, AnEmptyOrMissingListHidesTheView)
{
    Rank rank;
    rank.Open();
    // The reply has no rankList at all. It still counts as an answer: the optional holds an empty
    // list, which differs from the unset one of a tab that got no reply.
    rank.server.Reply("GCData_Rank", {{"selfRank", 0}});
    EXPECT_FALSE(rank.game.GetEngine().GetScene().Find(std::string(kWindow) + "List")->ActiveSelf());
    ASSERT_TRUE(rank.Window().List(1).has_value()) << "kept as an empty list";
    EXPECT_TRUE(rank.Window().List(1)->empty());
}

TEST(RankWindow, ALoggedOutPlayerAsksWithTheStandInId)
{
    Rank rank;
    rank.game.GetGame().Constants().PlayId = 0;
    rank.Open();
    EXPECT_EQ(rank.Sent("CGData_Rank").at(0)["userID"], RankWindow::kLoggedOutPlayId);
}

TEST(RankWindow, AnUnreadableOrFutureReceiveTimeCountsAsStale)
{
    struct Case {
        const char* what;
        std::function<void(Rank&)> spoil;
    };
    // Each spoiler runs between closing and reopening. The first puts a word where the receive
    // time is stored; the second moves the clock back, so that the stored time lies an hour ahead
    // and the list would have a negative age.
    const Case cases[] = {
        {"unreadable", [](Rank& rank) { rank.Store().SetString("Rank_first_time", "soon"); }},
        {"clock set back an hour", [](Rank& rank) { rank.game.Host().Wall().Set(rank.game.Host().Wall().UtcNow() - std::chrono::hours(1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rank rank;
        rank.Open();
        rank.Answer(3, 1);
        rank.Close();
        c.spoil(rank);
        rank.Open();
        // Undisturbed, a reopening this soon would use the kept list and the history would stay
        // {1}.
        EXPECT_EQ(rank.Asked(), (std::vector<int> {1, 1}));
    }
}

} // namespace
