/*
 * Drives a four-item carousel by direct calls and by a simulated pointer, and checks the items'
 * order, their spacing and which front item is announced. Flow is the shared rig; it is a plain
 * struct so that the fixture can inherit it and the table test can make a fresh one per case. Time
 * passes only in Update, so a release merely starts a snap, which Settle then runs to its end.
 */
#include "engine/scene/image.h"
#include "engine/scene/pointer_input.h"
#include "engine/scene/scene.h"
#include "engine/scene/scroll_flow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

/// Four items A..D on a carousel 1000 wide, places 0.1, 0.3, 0.5, 0.7 and spacing 0.2.
struct Flow {
    Scene scene;
    // Declared after scene because it is built from it, and members are initialised in declaration
    // order.
    PointerInput pointer {scene};
    Node* strip = nullptr;
    ScrollFlow* flow = nullptr;
    std::vector<std::string> settled;

    Flow()
    {
        strip = &scene.Root().AddChild("Strip");
        strip->SetLayout({{0, 0}, {1, 0}, {0.5F, 0}, {0, 500}, {0, 400}});
        for (const char* name : {"A", "B", "C", "D"}) {
            Node& item = strip->AddChild(name);
            item.SetLayout({{0.5F, 0.5F}, {0.5F, 0.5F}, {0.5F, 0.5F}, {0, 0}, {200, 200}});
            // Keeps the images from catching the press that is meant to start a drag on the strip.
            item.AddWidget<Image>().SetRaycastTarget(false);
        }
        flow = &strip->AddWidget<ScrollFlow>();
        // Set before Refresh, which already announces the first front item. A star marks a settle
        // that came from a drag.
        flow->SetSettled([this](Node& front, bool dragged) { settled.push_back(front.Name() + (dragged ? "*" : "")); });
        flow->Refresh();
    }
    [[nodiscard]] std::string Order() const
    {
        std::string order;
        for (const NodeRef& item : flow->Items())
            order += item.Get()->Name();
        return order;
    }
    // The frame count sets the speed: 150 units take half a second in 30 frames but 1/20 s in 3.
    void Drag(float dx, int frames = 10)
    {
        pointer.Down({540, 500});
        for (int i = 1; i <= frames; ++i) {
            pointer.Move({540 + dx * static_cast<float>(i) / static_cast<float>(frames), 500});
            flow->Update(1.0 / 60);
        }
        pointer.Up({540 + dx, 500});
    }
    void Settle()
    {
        // The cap of 600 frames, ten seconds, lets a snap that never ends fail the test instead of
        // hanging it.
        for (int i = 0; i < 600 && flow->Snapping(); ++i)
            flow->Update(1.0 / 60);
    }
    /// Places are VMin + k * spacing.
    [[nodiscard]] bool OnPlaces() const
    {
        for (int i = 0; i < 4; ++i) {
            // A value of 0.5 gives k = 2, on a place; 0.55 gives 2.25 and fails.
            const float k = (flow->ValueOf(i) - 0.1F) / 0.2F;
            if (std::fabs(k - std::round(k)) > 1e-3F)
                return false;
        }
        return true;
    }
};

struct FlowFixture : Flow, testing::Test { };

TEST_F(FlowFixture, RefreshPlacesItemsAndAnnouncesTheFront)
{
    EXPECT_EQ(Order(), "ABCD");
    EXPECT_EQ(flow->Current()->Name(), "C");
    EXPECT_EQ(settled, (std::vector<std::string> {"C"})) << "not dragged";
    EXPECT_EQ(flow->GetCurItems().front()->Name(), "C");
    EXPECT_EQ(strip->Children().back()->Name(), "C") << "the front item draws last";
    EXPECT_GT(strip->Find("C")->Scale().x, strip->Find("B")->Scale().x);
}

TEST_F(FlowFixture, DraggingLeftWrapsTheFirstItemToTheEndWithItsSpacing)
{
    // D moves to 0.65 and A, pushed off the low end, must follow one spacing behind it at 0.85.
    flow->Move(-0.05F);
    EXPECT_EQ(Order(), "BCDA");
    EXPECT_NEAR(flow->ValueOf(3) - flow->ValueOf(2), 0.2F, 1e-5F);
    flow->Move(0.1F);
    EXPECT_EQ(Order(), "ABCD") << "and back to the front when moving right";
    EXPECT_NEAR(flow->ValueOf(1) - flow->ValueOf(0), 0.2F, 1e-5F);
}

TEST(ScrollFlow, ReleaseSnapsToTheNextPlaceInTheDragDirection)
{
    struct Case {
        float dx;
        std::string front;
    };
    // 1000 wide: a drag of 150 units moves 0.15 in v, between two places. Left, the next place
    // brings D to the middle; right, B.
    for (const Case& c : {Case {-150, "D*"}, Case {150, "B*"}, Case {-60, "D*"}, Case {60, "B*"}}) {
        SCOPED_TRACE(c.dx);
        Flow flow;
        flow.settled.clear();
        // Even 60 units carry on: D moves from 0.7 to 0.64, still nearer its old place, yet it
        // must end at 0.5.
        flow.Drag(c.dx, 30);
        EXPECT_TRUE(flow.flow->Snapping());
        flow.Settle();
        EXPECT_FALSE(flow.flow->Snapping());
        EXPECT_TRUE(flow.OnPlaces());
        ASSERT_EQ(flow.settled.size(), 1U);
        EXPECT_EQ(flow.settled.back(), c.front);
    }
}

TEST_F(FlowFixture, AFlingGoesOnePlaceFurther)
{
    settled.clear();
    Drag(-150, 3); // 150 units in 1/20 s
    Settle();
    EXPECT_TRUE(OnPlaces());
    EXPECT_EQ(settled, (std::vector<std::string> {"A*"}));
}

TEST_F(FlowFixture, AReleaseOnAPlaceDoesNotSnap)
{
    // Exactly one place left, up to the rounding of the floats on the way.
    settled.clear();
    // Seven steps add up to 200 units, or 0.2, taking D from 0.7 to 0.5. It is announced on
    // release, with no snap to wait for.
    flow->OnBeginDrag({});
    for (int i = 0; i < 7; ++i)
        flow->OnDrag({{}, {}, {-200.0F / 7, 0}});
    flow->OnEndDrag({});
    EXPECT_FALSE(flow->Snapping());
    EXPECT_EQ(settled, (std::vector<std::string> {"D*"}));
}

} // namespace
