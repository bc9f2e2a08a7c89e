/*
 * Drives widgets through a PointerInput that turns down, move and up positions into clicks,
 * toggles, slider values and drags. The fixture owns a scene, the pointer over it and a log that
 * buttons made by AddButton write their names to, so tests tap at coordinates and compare the log.
 * Destroy leaves a node in the scene until EndFrame, which the tests use to delete a button in the
 * middle of a click or a press. Listeners stay connected as long as their Subscription has not
 * been reset.
 */
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "engine/scene/pointer_input.h"
#include "engine/scene/scene.h"
#include "engine/scene/slider.h"
#include "engine/scene/toggle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A scene with a pointer and a log of what was clicked.
struct PointerFixture : testing::Test {
    Scene scene;
    // The pointer is built on the scene, so the scene must be declared first; members then die in
    // reverse order, subscriptions first and the scene last.
    PointerInput pointer { scene };
    std::vector<std::string> clicks;
    std::vector<Subscription> subscriptions;

    Node& AddNode(Node& parent, const char* name, Rect rect)
    {
        Node& node = parent.AddChild(name);
        // Zero anchors and pivot make the rectangle an offset from the parent's top left corner.
        node.SetLayout({ { 0, 0 }, { 0, 0 }, { 0, 0 }, { rect.x, rect.y }, { rect.width, rect.height } });
        return node;
    }
    Button& AddButton(Node& parent, const char* name, Rect rect)
    {
        Node& node = AddNode(parent, name, rect);
        node.AddWidget<Image>();
        auto& button = node.AddWidget<Button>();
        // The lambda keeps name as a bare pointer, so callers must pass strings that outlive the
        // button, such as literals. The subscription is stored so the log stays connected for the
        // whole test.
        subscriptions.push_back(button.OnClick([this, name] { clicks.push_back(name); }));
        return button;
    }
};

/// Stands for a scroll view: takes drags, records them.
class DragRecorder : public Widget {
public:
    [[nodiscard]] bool HandlesDrag() const override { return true; }
    void OnBeginDrag(const PointerEvent&) override { events.push_back("begin"); }
    void OnDrag(const PointerEvent& event) override
    {
        events.push_back("drag " + std::to_string(static_cast<int>(event.delta.x)));
    }
    void OnEndDrag(const PointerEvent&) override { events.push_back("end"); }
    std::vector<std::string> events;
};

} // namespace

TEST_F(PointerFixture, TheTopmostButtonTakesTheClick)
{
    AddButton(scene.Root(), "lower", { 0, 0, 200, 200 });
    AddButton(scene.Root(), "upper", { 100, 100, 200, 200 });
    // Both buttons contain (150, 150); the later sibling lies on top and wins. Nothing lies at
    // (500, 500), so the third tap logs nothing.
    pointer.Tap({ 150, 150 });
    pointer.Tap({ 50, 50 });
    pointer.Tap({ 500, 500 });
    EXPECT_EQ(clicks, (std::vector<std::string> { "upper", "lower" }));
}

TEST_F(PointerFixture, ClickNeedsTheReleaseOverThePressedButton)
{
    Button& a = AddButton(scene.Root(), "a", { 0, 0, 100, 100 });
    AddButton(scene.Root(), "b", { 200, 0, 100, 100 });

    pointer.Down({ 50, 50 });
    EXPECT_TRUE(a.Pressed());
    EXPECT_EQ(pointer.PressedNode(), &a.Owner());
    pointer.Up({ 250, 50 });
    EXPECT_FALSE(a.Pressed());
    EXPECT_TRUE(clicks.empty()) << "released over another button";

    pointer.Down({ 50, 50 });
    pointer.Move({ 60, 60 });
    pointer.Up({ 60, 60 });
    EXPECT_EQ(clicks, (std::vector<std::string> { "a" }));
}

TEST_F(PointerFixture, HitsOnChildrenReachTheNearestButtonAbove)
{
    Node& button = AddButton(scene.Root(), "button", { 0, 0, 300, 100 }).Owner();
    AddNode(button, "icon", { 10, 10, 50, 50 }).AddWidget<Image>();
    // At x 400 this child lies wholly right of the button, which ends at 300, and its hits still
    // bubble up.
    AddNode(button, "outside", { 400, 0, 50, 50 }).AddWidget<Image>();
    pointer.Tap({ 20, 20 });
    pointer.Tap({ 420, 20 });
    EXPECT_EQ(clicks, (std::vector<std::string> { "button", "button" }))
        << "a child catches the pointer even outside its parent";
}

TEST_F(PointerFixture, GroupsAndFlagsDecideWhoGetsThePointer)
{
    AddButton(scene.Root(), "below", { 0, 0, 500, 500 });
    Node& overlay = AddNode(scene.Root(), "overlay", { 0, 0, 500, 500 });
    overlay.AddWidget<Image>();
    Button& onOverlay = AddButton(overlay, "on overlay", { 0, 0, 100, 100 });

    // The flag covers the whole subtree, so even the button on the overlay is passed over.
    overlay.SetBlocksRaycasts(false);
    pointer.Tap({ 50, 50 });
    pointer.Tap({ 300, 300 });
    EXPECT_EQ(clicks, (std::vector<std::string> { "below", "below" }))
        << "a group that does not block lets the pointer through";

    clicks.clear();
    overlay.SetBlocksRaycasts(true);
    pointer.Tap({ 300, 300 });
    EXPECT_TRUE(clicks.empty()) << "a modal background swallows the tap";

    overlay.SetInteractable(false);
    pointer.Tap({ 50, 50 });
    EXPECT_TRUE(clicks.empty()) << "a non-interactable group catches the pointer but does not react";
    EXPECT_FALSE(onOverlay.Pressed());

    overlay.SetInteractable(true);
    onOverlay.SetInteractable(false);
    pointer.Tap({ 50, 50 });
    EXPECT_TRUE(clicks.empty()) << "a non-interactable button swallows the tap";

    overlay.SetActive(false);
    pointer.Tap({ 50, 50 });
    EXPECT_EQ(clicks, (std::vector<std::string> { "below" })) << "inactive nodes are not hit";

    Node* hit = scene.HitTest({ 50, 50 });
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Name(), "below");
}

TEST_F(PointerFixture, ClippedChildrenAreHitOnlyInsideTheirMask)
{
    Node& view = AddNode(scene.Root(), "view", { 0, 0, 100, 100 });
    view.SetClipsChildren(true);
    // The row spans y 50 to 150 but the view ends at 100, so (50, 125) is on the row and still cut
    // off.
    AddButton(view, "row", { 0, 50, 100, 100 });
    pointer.Tap({ 50, 75 });
    pointer.Tap({ 50, 125 });
    EXPECT_EQ(clicks, (std::vector<std::string> { "row" }));
}

TEST_F(PointerFixture, ListenersMayDestroyTheirOwnButton)
{
    Node& panel = AddNode(scene.Root(), "panel", { 0, 0, 400, 400 });
    Button& close = AddButton(panel, "close", { 0, 0, 100, 100 });
    bool laterCalled = false;
    // Listeners run in the order they connected: the log of AddButton, then this one, then later.
    // Destroy just marks the panel, so the button is still there when the emission goes on.
    Subscription destroyer = close.OnClick([&panel] { panel.Destroy(); });
    Subscription later = close.OnClick([&laterCalled] { laterCalled = true; });
    pointer.Tap({ 50, 50 });
    EXPECT_TRUE(laterCalled) << "the click finishes on a node marked for destruction";
    EXPECT_EQ(clicks.size(), 1u);
    pointer.Tap({ 50, 50 });
    EXPECT_EQ(clicks.size(), 1u) << "a destroyed node takes no input";
    scene.EndFrame();
    EXPECT_EQ(scene.Find("panel"), nullptr);
    // The subscriptions outlive the button they were on.
}

TEST_F(PointerFixture, ANodeDestroyedMidPressIsLeftAlone)
{
    Button& button = AddButton(scene.Root(), "button", { 0, 0, 100, 100 });
    pointer.Down({ 50, 50 });
    button.Owner().Destroy();
    // EndFrame deletes the button while the pointer still has it pressed; after this, button is a
    // dangling reference and must not be used.
    scene.EndFrame();
    EXPECT_EQ(pointer.PressedNode(), nullptr);
    pointer.Move({ 80, 80 });
    pointer.Up({ 50, 50 });
    EXPECT_TRUE(clicks.empty());
}

TEST_F(PointerFixture, SubscriptionsDisconnect)
{
    Button& button = AddButton(scene.Root(), "button", { 0, 0, 100, 100 });
    int count = 0;
    Subscription counting = button.OnClick([&count] { ++count; });
    // Declared before it is assigned, so that the lambda can capture it by reference and reset it
    // from within its own call.
    Subscription selfRemoving;
    selfRemoving = button.OnClick([&] {
        ++count;
        selfRemoving.Reset();
        counting.Reset(); // called later in this same emission: must not run
    });
    Subscription last = button.OnClick([&count] { count += 100; });
    // The first tap adds 1, 1 and 100. Both counting listeners are then gone, so the second adds
    // 100 to make 202.
    pointer.Tap({ 50, 50 });
    EXPECT_EQ(count, 102) << "first listener, self-removing one, last one";
    pointer.Tap({ 50, 50 });
    EXPECT_EQ(count, 202);
    last.Reset();
    button.Click();
    EXPECT_EQ(count, 202);
    EXPECT_EQ(clicks.size(), 3u) << "Click() acts like a tap";
}

TEST_F(PointerFixture, TogglesFlipAndShowTheirCheckmark)
{
    Node& node = AddNode(scene.Root(), "toggle", { 0, 0, 100, 100 });
    Node& check = AddNode(node, "check", { 0, 0, 10, 10 });
    auto& toggle = node.AddWidget<Toggle>();
    toggle.SetCheckmark(&check);
    EXPECT_FALSE(check.ActiveSelf()) << "off hides the checkmark";
    std::vector<bool> changes;
    Subscription subscription = toggle.OnValueChanged([&changes](bool on) { changes.push_back(on); });

    pointer.Tap({ 50, 50 });
    EXPECT_TRUE(toggle.IsOn());
    EXPECT_TRUE(check.ActiveSelf());
    pointer.Tap({ 50, 50 });
    // Silently changes the state and the checkmark but calls no listener, so changes holds just
    // the two taps.
    toggle.SetIsOn(true, Notify::Silently);
    EXPECT_TRUE(check.ActiveSelf());
    EXPECT_EQ(changes, (std::vector<bool> { true, false }));
}

TEST_F(PointerFixture, SlidersFollowPressAndDrag)
{
    Node& node = AddNode(scene.Root(), "slider", { 100, 0, 400, 50 });
    Node& fill = AddNode(node, "fill", { 0, 0, 0, 0 });
    // With the fill stretched over the slider, its right anchor can serve as the filled fraction
    // of the width.
    fill.SetAnchors({ 0, 0 }, { 1, 1 });
    auto& slider = node.AddWidget<Slider>();
    slider.SetRange(0, 200);
    slider.SetFill(&fill);
    EXPECT_FLOAT_EQ(fill.Layout().anchorMax.x, 0);
    std::vector<float> values;
    Subscription subscription = slider.OnValueChanged([&values](float value) { values.push_back(value); });

    // The slider runs from x 100 to 500, so 200 is (200 - 100) / 400 = 0.25 of the way and 0.25 *
    // 200 = 50. The move to 400 gives 150, and 900 lies past the end.
    pointer.Down({ 200, 25 });
    EXPECT_FLOAT_EQ(slider.Value(), 50);
    EXPECT_FLOAT_EQ(fill.Layout().anchorMax.x, 0.25f);
    pointer.Move({ 400, 25 });
    pointer.Move({ 900, 25 });
    // Releasing where the value already stands reports nothing new, so values ends with a single
    // 200.
    pointer.Up({ 900, 25 });
    EXPECT_FLOAT_EQ(slider.Value(), 200) << "clamped at the end";
    EXPECT_EQ(values, (std::vector<float> { 50, 150, 200 }));
    EXPECT_FLOAT_EQ(fill.Layout().anchorMax.x, 1);

    slider.SetInteractable(false);
    // At the left end this tap would otherwise set the value to 0.
    pointer.Tap({ 100, 25 });
    EXPECT_FLOAT_EQ(slider.Value(), 200) << "a progress bar ignores the pointer";
}

TEST_F(PointerFixture, ADragTakesOverFromAButton)
{
    Node& view = AddNode(scene.Root(), "view", { 0, 0, 500, 500 });
    auto& recorder = view.AddWidget<DragRecorder>();
    Button& row = AddButton(view, "row", { 0, 0, 500, 100 });

    // The press lands on the row, but its drag goes to the widget on the parent view.
    pointer.Down({ 50, 50 });
    pointer.Move({ 55, 50 });
    EXPECT_TRUE(row.Pressed()) << "below the drag threshold";
    // This is 30 from the press, which starts the drag and cancels the button. The delta counts
    // from the last move, 80 - 55 = 25, not from the press.
    pointer.Move({ 80, 50 });
    EXPECT_FALSE(row.Pressed());
    EXPECT_TRUE(pointer.Dragging());
    pointer.Move({ 90, 50 });
    pointer.Up({ 90, 50 });
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "begin", "drag 25", "drag 10", "end" }));
    EXPECT_TRUE(clicks.empty());

    pointer.Tap({ 50, 50 });
    EXPECT_EQ(clicks, (std::vector<std::string> { "row" }));
}
