/*
 * Drives the fame window against a recorded game server and judges it by what the scene shows. A
 * test shows the window, lets the fake server reply with a rank list, advances the clock a little
 * and then reads the status line and the rows by their scene paths. Request, reply and timeout
 * share one clock that moves only when a test advances it, so the order of replies and advances
 * decides which state is seen.
 */
#include "game/shell/gameplay_constants.h"
#include "game/side/fame_window.h"
#include "tests/game/side/side_fixture.h"

namespace {

constexpr std::string_view kList = "Windows/FameWindow/WindowContent/List/";

// The order of players is kept, so the first pair becomes row 0. The rank type is written into
// each row and not into the reply around it.
nlohmann::json Rows(std::vector<std::pair<std::string, double>> players, int rankType)
{
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& [name, level] : players)
        rows.push_back({{"nickname", name}, {"icon", "1"}, {"param", level}, {"rankType", rankType}});
    return rows;
}

struct Fame : SideGame {
    void Answer(const nlohmann::json& rows) { server.Reply("GCData_Rank", {{"selfRank", 0}, {"rankList", rows}}); }
    // False for a row that is missing as well as for one hidden by itself or by a parent.
    [[nodiscard]] bool RowShown(int row)
    {
        const Node* node = game.GetEngine().GetScene().Find(std::string(kList) + "Row" + std::to_string(row));
        return node && node->ActiveInHierarchy();
    }
    // A missing or hidden status line reads as "", so text left on a hidden node is not reported.
    [[nodiscard]] std::string Status()
    {
        const Node* node = game.GetEngine().GetScene().Find(std::string(kList) + "Status");
        return node && node->ActiveInHierarchy() ? TextAt(std::string(kList) + "Status") : "";
    }
};

TEST(FameWindow, ShowsTheServersTopPlayersOfTheOverallList)
{
    Fame fame;
    fame.game.GetGame().Constants().PlayId = 42; // logged in
    fame.Show(WindowType::FameWindow);
    const auto asked = fame.Sent("CGData_Rank");
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0]["rankType"], 1);
    EXPECT_EQ(asked[0]["userID"], 42);
    EXPECT_EQ(fame.Status(), FameWindow::kAsking);
    EXPECT_FALSE(fame.RowShown(0)) << "no names before the server's";

    fame.Answer(Rows({{"周末", 3}}, 2)); // the weekly list is not this window's
    fame.game.Advance(0.1);
    EXPECT_EQ(fame.Status(), FameWindow::kAsking);

    fame.Answer(Rows({{"<b>阿杰</b>", 212}, {"小美", 180}, {"老王", 99}, {"豆豆", 64}, {"第五名", 10}}, 1));
    fame.game.Advance(0.1);
    EXPECT_EQ(fame.Status(), "");
    EXPECT_EQ(fame.TextAt(std::string(kList) + "Row0/Name"), "<b>阿杰</b>") << "a nickname is shown as written";
    EXPECT_EQ(fame.TextAt(std::string(kList) + "Row0/Score"), "第 212 关");
    EXPECT_EQ(fame.TextAt(std::string(kList) + "Row3/Name"), "豆豆");
    EXPECT_EQ(fame.TextAt(std::string(kList) + "Row3/Score"), "第 64 关");
    // By now the full waiting time has passed since the request, so a timeout still running would
    // have replaced the empty status.
    fame.game.Advance(FameWindow::kAnswerSeconds);
    EXPECT_EQ(fame.Status(), "") << "an answered request does not time out";
}

TEST(FameWindow, SaysSoWhenTheListIsEmptyOrDoesNotCome)
{
    struct Case {
        const char* name;
        bool answered;
        std::string_view status;
    };
    for (const Case& c : {Case {"empty list", true, FameWindow::kNobody}, Case {"no answer", false, FameWindow::kUnreachable}}) {
        SCOPED_TRACE(c.name);
        Fame fame;
        fame.Show(WindowType::FameWindow);
        // Show has already used up the opening animation plus 0.1 s, so this ends just short of
        // the deadline. The 2 s further down carry the clock past it, which also proves that an
        // empty answer is not overwritten by the timeout.
        fame.game.Advance(FameWindow::kAnswerSeconds - 1);
        EXPECT_EQ(fame.Status(), FameWindow::kAsking);
        if (c.answered)
            fame.Answer(nlohmann::json::array());
        fame.game.Advance(2);
        EXPECT_EQ(fame.Status(), c.status);
        for (int row = 0; row < FameWindow::kRows; ++row)
            EXPECT_FALSE(fame.RowShown(row)) << row;
    }
}

TEST(FameWindow, AShorterListHidesTheRowsLeftOverFromTheLastShowing)
{
    Fame fame;
    fame.Show(WindowType::FameWindow);
    fame.Answer(Rows({{"a", 9}, {"b", 8}, {"c", 7}}, 1));
    fame.game.Advance(0.1);
    EXPECT_TRUE(fame.RowShown(2));
    fame.Tap("Windows/FameWindow/WindowContent/CloseBtn");
    fame.game.Advance(UIManager::kScaleOutSeconds + 0.1);

    fame.Show(WindowType::FameWindow);
    EXPECT_EQ(fame.Sent("CGData_Rank").size(), 2U) << "each showing asks again";
    // One player after three: row 1 still holds "b" from the first showing and has to be hidden,
    // while row 0 must go from 9 to 10.
    fame.Answer(Rows({{"a", 10}}, 1));
    fame.game.Advance(0.1);
    EXPECT_TRUE(fame.RowShown(0));
    EXPECT_FALSE(fame.RowShown(1));
    EXPECT_EQ(fame.TextAt(std::string(kList) + "Row0/Score"), "第 10 关");
}

} // namespace
