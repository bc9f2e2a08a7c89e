/*
 * Drives a ScrollList through a scene and a pointer, checking which items its few rows show, where
 * they sit and how the offset moves. The fixture's Open logs the index of each row it fills, so a
 * test can tell a kept row from a refilled one, and clears that log first when only later fills
 * matter. Tests step time by hand with Frames, 1/60 s at a time, so drags, flings and spring-backs
 * need no real waiting.
 */
#include "engine/scene/image.h"
#include "engine/scene/pointer_input.h"
#include "engine/scene/scene.h"
#include "engine/scene/scroll_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

/// A 600-high list view on a scene, with a pointer and a record of the rows filled.
struct ListFixture : testing::Test {
    Scene scene;
    PointerInput pointer {scene};
    Node* view = nullptr;
    ScrollList* list = nullptr;
    std::vector<int> filled;

    ListFixture()
    {
        view = &scene.Root().AddChild("View");
        // Position and size come last: the view covers x 100 to 900 and y 200 to 800. The drags
        // below stay inside it, while the wheel test uses {50, 50} to miss it.
        view->SetLayout({{0, 0}, {0, 0}, {0, 0}, {100, 200}, {800, 600}});
        list = &view->AddWidget<ScrollList>();
    }
    Result<void> Open(int count, float rowHeight = 150)
    {
        return list->Open([] {
            auto row = std::make_unique<Node>("Row");
            row->AddWidget<Image>();
            return row;
        },
            count, rowHeight, [this](int index, Node&) { filled.push_back(index); });
    }
    /// Items shown by the rows, in row order.
    [[nodiscard]] std::vector<int> Shown() const
    {
        std::vector<int> shown;
        for (int row = 0; row < list->RowCount(); ++row)
            shown.push_back(list->ItemOfRow(row));
        // A recycled row may hold any item; sorting puts the lowest item in front and the highest
        // at the back.
        std::sort(shown.begin(), shown.end());
        return shown;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            list->Update(1.0 / 60);
    }
    /// Drags from y0 to y1 at x 500 in `frames` moves, one frame each.
    void Drag(float y0, float y1, int frames)
    {
        pointer.Down({500, y0});
        for (int i = 1; i <= frames; ++i) {
            // The last move lands on y1, so Up adds no distance. The frame after each move gives
            // the drag a duration, and so a speed.
            pointer.Move({500, y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(frames)});
            Frames(1);
        }
        pointer.Up({500, y1});
    }
};

TEST_F(ListFixture, BuildsAScreenfulOfRowsAndReachesTheLastItem)
{
    struct Case {
        int count;
        int rows;
        bool bar;
        int lastVisibleAtTop;
        int firstAtEnd;
        int lastAtEnd;
    };
    // 600 high, rows 150: four rows in view, five built (one scrolling in).
    for (const Case& c : {Case {1, 1, false, 0, 0, 0}, Case {3, 3, false, 2, 0, 2}, Case {5, 5, false, 3, 0, 4},
             Case {100, 5, true, 3, 95, 99}, Case {10000, 5, true, 3, 9995, 9999}}) {
        SCOPED_TRACE(testing::Message() << c.count << " items");
        filled.clear();
        ASSERT_TRUE(Open(c.count).Ok());
        EXPECT_EQ(list->RowCount(), c.rows);
        EXPECT_EQ(list->BarShown(), c.bar);
        EXPECT_EQ(list->LastVisibleIndex(), c.lastVisibleAtTop);
        EXPECT_EQ(filled.size(), static_cast<std::size_t>(c.rows));
        // Far past the end, so it is clamped: 100 items stop at 100 * 150 - 600 = 14400, with item
        // 96 at the top. There is no item 100 for the fifth row, so it holds 95, just above the
        // view.
        list->SetOffset(1e9F);
        EXPECT_EQ(Shown().front(), c.firstAtEnd);
        EXPECT_EQ(Shown().back(), c.lastAtEnd);
        EXPECT_EQ(list->LastVisibleIndex(), c.count - 1);
        scene.EndFrame();
        EXPECT_EQ(list->Content()->ChildCount(), static_cast<std::size_t>(c.rows)) << "old rows are gone";
    }
}

TEST_F(ListFixture, RefusesWhatCannotBeShown)
{
    ASSERT_TRUE(Open(100).Ok());
    EXPECT_FALSE(Open(0).Ok());
    EXPECT_FALSE(Open(10, 0).Ok());
    // The list held 100 items before, so zero rows shows that a refused Open does not leave the
    // old ones up.
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_FALSE(list->BarShown());
    EXPECT_FALSE(list->Open({}, 10, 150, {}).Ok());
    view->SetSizeDelta({800, 0});
    EXPECT_FALSE(Open(10).Ok());
}

TEST_F(ListFixture, RecyclesRowsAndFillsOnlyThoseScrollingIn)
{
    ASSERT_TRUE(Open(100).Ok());
    filled.clear();
    // Offset 460 is three rows and 10 units, so the five rows go from items 0 to 4 to items 3 to
    // 7.
    list->SetOffset(150 * 3 + 10);
    EXPECT_EQ(list->CurIndex(), 3);
    EXPECT_EQ(Shown(), (std::vector<int> {3, 4, 5, 6, 7}));
    EXPECT_EQ(filled, (std::vector<int> {5, 6, 7})) << "rows 3 and 4 kept their items";
    // Each row sits where its item is, and stays drawn while cut by the top or bottom edge
    // (item 3 starts 10 above the view, item 7 10 before its end).
    for (int row = 0; row < list->RowCount(); ++row) {
        const Node& node = list->Content()->Child(static_cast<std::size_t>(row));
        EXPECT_FLOAT_EQ(node.AnchoredPosition().y, static_cast<float>(list->ItemOfRow(row)) * 150 - list->Offset());
        EXPECT_TRUE(node.ActiveSelf()) << "item " << list->ItemOfRow(row);
    }
}

TEST_F(ListFixture, DragFollowsTheFingerThenFlingsAndSlowsDown)
{
    ASSERT_TRUE(Open(100).Ok());
    Drag(700, 400, 10); // up by 300 in 1/6 s: a quick flick
    const float released = list->Offset();
    EXPECT_FLOAT_EQ(released, 300) << "the content followed the finger all the way";
    // 300 units in ten frames of 1/60 s is 1800 per second, so the bound leaves a margin.
    EXPECT_GT(list->Velocity(), 1000);
    Frames(1);
    const float firstStep = list->Offset() - released;
    Frames(30);
    const float later = list->Offset();
    list->Update(1.0 / 60);
    EXPECT_GT(firstStep, list->Offset() - later) << "it slows down";
    Frames(600);
    EXPECT_EQ(list->Velocity(), 0);
    EXPECT_GT(list->Offset(), released + 200) << "the fling carried on";
}

TEST_F(ListFixture, PullPastTheTopGivesWayAndSpringsBack)
{
    ASSERT_TRUE(Open(100).Ok());
    Drag(300, 500, 20);
    // Following the finger one to one would give -200; the two bounds ask for a pull that moves
    // but resists.
    EXPECT_LT(list->Offset(), -80) << "pulled down past the top";
    EXPECT_GT(list->Offset(), -200) << "by less than the finger moved";
    Frames(120);
    EXPECT_EQ(list->Offset(), 0);
    EXPECT_EQ(list->CurIndex(), 0);
}

TEST_F(ListFixture, FlingStopsAtTheEnd)
{
    ASSERT_TRUE(Open(10).Ok());
    // Ten items end at 1500 - 600 = 900, so a 400-unit drag from 800 already runs into the end
    // before the fling starts.
    list->SetOffset(list->MaxOffset() - 100);
    Drag(700, 300, 6);
    Frames(600);
    EXPECT_EQ(list->Offset(), list->MaxOffset());
    EXPECT_EQ(list->LastVisibleIndex(), 9);
}

TEST_F(ListFixture, MouseWheelMovesByRowsWithinTheList)
{
    ASSERT_TRUE(Open(100).Ok());
    pointer.Scroll({500, 400}, -2); // towards the user: down the list
    EXPECT_EQ(list->Offset(), 300);
    pointer.Scroll({500, 400}, 5);
    EXPECT_EQ(list->Offset(), 0);
    // Two rows down from 0 would give 300 if the wheel reached the list, so 0 shows that it did
    // not.
    pointer.Scroll({50, 50}, -2); // outside the view
    EXPECT_EQ(list->Offset(), 0);
}

} // namespace
