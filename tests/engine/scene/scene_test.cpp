/*
 * Builds small node trees and checks the draw list that a Scene makes from them: order, colours,
 * rectangles, rotation, clipping and the version number. A test sets up nodes and widgets, calls
 * BuildDrawList, and usually changes something and builds again to compare. The list holds shapes,
 * texts, images and clips in separate arrays, while its order array says how they interleave. An
 * index into shapes therefore tells nothing about where that shape falls among the texts or clips.
 */
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "engine/scene/scene.h"
#include "engine/scene/text.h"

#include <gtest/gtest.h>

namespace {

// Adds a child with an Image in the given colour. Anchors and pivot are all zero, so the rectangle
// is simply an offset from the parent's origin corner plus a fixed size: a box at 10, 10 inside
// one at 200, 200 is drawn at 210, 210.
Node& AddBox(Node& parent, const char* name, Rect rect, Color color)
{
    Node& node = parent.AddChild(name);
    node.SetLayout({ { 0, 0 }, { 0, 0 }, { 0, 0 }, { rect.x, rect.y }, { rect.width, rect.height } });
    node.AddWidget<Image>().SetColor(color);
    return node;
}

} // namespace

TEST(Scene, DrawsActiveNodesInTreeOrderWithInheritedOpacity)
{
    Scene scene("/assets");
    Node& back = AddBox(scene.Root(), "back", { 0, 0, 100, 100 }, { 255, 0, 0, 255 });
    Node& panel = AddBox(scene.Root(), "panel", { 200, 200, 400, 400 }, { 0, 255, 0, 200 });
    AddBox(panel, "inner", { 10, 10, 50, 50 }, { 0, 0, 255, 255 });
    Node& hidden = AddBox(panel, "hidden", { 0, 0, 10, 10 }, { 1, 2, 3, 255 });
    hidden.SetActive(false);
    // Created last but expected second, because the tree is walked depth first: back, its child,
    // then panel and its inner box.
    AddBox(back, "child of back", { 0, 0, 10, 10 }, { 9, 9, 9, 255 });
    // The group alpha multiplies down the subtree: 200 * 0.5 = 100 for the panel itself and 255 *
    // 0.5 = 127.5, rounded to 128, for the inner box.
    panel.SetAlpha(0.5f);

    const DrawList& list = scene.BuildDrawList();
    ASSERT_EQ(list.shapes.size(), 4u);
    EXPECT_EQ(list.shapes[0].color, (Color { 255, 0, 0, 255 }));
    EXPECT_EQ(list.shapes[1].color, (Color { 9, 9, 9, 255 })) << "children follow their parent";
    EXPECT_EQ(list.shapes[2].color, (Color { 0, 255, 0, 100 })) << "colour alpha times group alpha";
    EXPECT_EQ(list.shapes[3].color, (Color { 0, 0, 255, 128 }));
    EXPECT_EQ(list.shapes[3].rect, (Rect { 210, 210, 50, 50 }));
    ASSERT_EQ(list.order.size(), 4u);

    // Leaves just back and its child.
    panel.SetAlpha(0);
    EXPECT_EQ(scene.BuildDrawList().shapes.size(), 2u) << "a transparent group draws nothing";
}

TEST(Scene, RebuildsOnlyWhenSomethingChanged)
{
    Scene scene;
    Node& box = AddBox(scene.Root(), "box", { 0, 0, 10, 10 }, {});
    // The first build comes before the version is read, so that the second one has nothing to redo
    // and must leave the number alone.
    scene.BuildDrawList();
    const auto version = scene.Version();
    EXPECT_EQ(scene.BuildDrawList().shapes.size(), 1u);
    EXPECT_EQ(scene.Version(), version);

    box.GetWidget<Image>()->SetColor({ 1, 2, 3, 255 });
    EXPECT_NE(scene.Version(), version) << "a widget change moves the version";
    EXPECT_EQ(scene.BuildDrawList().shapes[0].color, (Color { 1, 2, 3, 255 }));

    box.Destroy();
    EXPECT_TRUE(scene.BuildDrawList().shapes.empty()) << "destroyed nodes stop drawing at once";
    // Drawing stops as soon as Destroy is called, but the parent's child count is checked only
    // after EndFrame.
    scene.EndFrame();
    EXPECT_EQ(scene.Root().ChildCount(), 0u);
}

TEST(Scene, ShapesFollowScaleAndRotation)
{
    Scene scene;
    Node& window = scene.Root().AddChild("window");
    // Anchors and pivot are at the centre with no offset, so neither scaling nor turning may move
    // the middle of the window. Its x stays at 540, half the root's width.
    window.SetLayout({ { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0, 0 }, { 400, 200 } });
    auto& frame = window.AddWidget<Image>();
    frame.SetShape(ShapeKind::RoundedRectangle);
    frame.SetCornerRadius(20);
    frame.SetShadow({ true, { 0, 0, 0, 100 }, { 0, 10 }, 0, 16 });
    auto& title = window.AddChild("title").AddWidget<Text>("<size=60>Hi</size> there");
    // Stretches the title over the whole window.
    title.Owner().SetAnchors({ 0, 0 }, { 1, 1 });
    // The base size applies only to the untagged run: 30 * 0.5 = 15 for " there", while "Hi" gets
    // 60 * 0.5 = 30 from its tag.
    title.SetFontSize(30);

    window.SetScale(0.5f);
    window.SetRotation(30);
    const DrawList& list = scene.BuildDrawList();
    ASSERT_EQ(list.shapes.size(), 2u);
    const ShapeCommand& shadow = list.shapes[0];
    const ShapeCommand& body = list.shapes[1];
    EXPECT_EQ(shadow.color, (Color { 0, 0, 0, 100 })) << "the shadow draws first";
    EXPECT_NEAR(body.rect.width, 200, 1e-3);
    EXPECT_NEAR(body.rect.height, 100, 1e-3);
    EXPECT_NEAR(body.rect.x + body.rect.width / 2, 540, 1e-3) << "scaled about its pivot";
    EXPECT_NEAR(body.rotation, 30, 1e-3);
    EXPECT_NEAR(body.cornerRadius, 10, 1e-3);
    EXPECT_NEAR(shadow.feather, 8, 1e-3) << "a soft edge that scales with the window";
    EXPECT_EQ(body.feather, 0);
    // The offset of 0, 10 shrinks to 0, 5, and a turn of 30 degrees gives it an x of -5 * sin 30 =
    // -2.5, which puts the shadow's centre at 537.5.
    EXPECT_NEAR(shadow.rect.x + shadow.rect.width / 2, 540 - 10 * 0.5f * 0.5f, 1e-2)
        << "its offset turns and shrinks too";

    ASSERT_EQ(list.texts.size(), 1u);
    const TextCommand& text = list.texts[0];
    ASSERT_EQ(text.runs.size(), 2u);
    EXPECT_FLOAT_EQ(text.runs[0].size, 30) << "a size tag, halved";
    EXPECT_FLOAT_EQ(text.runs[1].size, 15);
    EXPECT_NEAR(text.rotation, 30, 1e-3);

    window.SetScale(0);
    EXPECT_TRUE(scene.BuildDrawList().order.empty()) << "scaled to nothing draws nothing";
}

TEST(Scene, FillAmountCutsShapes)
{
    struct Case {
        ShapeKind shape;
        float fill;
        ShapeKind drawnAs;
        float sweep;
        float width;
    };
    // A partly filled circle turns into a sector of 0.25 * 360 = 90 degrees, and a ring stays a
    // ring with a shorter sweep. A rectangle loses width instead, 0.3 * 100 = 30, and keeps its
    // sweep of 360. A full circle must not become a sector.
    for (const Case& c : { Case { ShapeKind::Circle, 0.25f, ShapeKind::Sector, 90, 100 },
             Case { ShapeKind::Ring, 0.5f, ShapeKind::Ring, 180, 100 },
             Case { ShapeKind::Rectangle, 0.3f, ShapeKind::Rectangle, 360, 30 },
             Case { ShapeKind::Circle, 1, ShapeKind::Circle, 360, 100 } }) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.shape) << " at " << c.fill);
        Scene scene;
        Node& node = AddBox(scene.Root(), "box", { 0, 0, 100, 100 }, {});
        node.GetWidget<Image>()->SetShape(c.shape);
        node.GetWidget<Image>()->SetFillAmount(c.fill);
        const DrawList& list = scene.BuildDrawList();
        ASSERT_EQ(list.shapes.size(), 1u);
        EXPECT_EQ(list.shapes[0].kind, c.drawnAs);
        EXPECT_FLOAT_EQ(list.shapes[0].sweepAngle, c.sweep);
        EXPECT_FLOAT_EQ(list.shapes[0].rect.width, c.width);
    }
}

TEST(Scene, PressedButtonShrinksAndDarkensItsSubtree)
{
    Scene scene;
    Node& node = AddBox(scene.Root(), "button", { 0, 0, 100, 100 }, { 200, 100, 50, 255 });
    AddBox(node, "icon", { 0, 0, 100, 100 }, { 100, 100, 100, 255 });
    auto& button = node.AddWidget<Button>();
    // Both factors are 0.5, so 200, 100, 50 darkens to 100, 50, 25 while alpha stays at 255.
    button.SetPressedLook(0.5f, 0.5f);
    button.OnPointerDown({});
    const DrawList& list = scene.BuildDrawList();
    ASSERT_EQ(list.shapes.size(), 2u);
    EXPECT_EQ(list.shapes[0].color, (Color { 100, 50, 25, 255 }));
    EXPECT_EQ(list.shapes[1].color, (Color { 50, 50, 50, 255 })) << "children darken with it";
    // The button shrinks about its middle although the node's pivot is in the corner; shrinking
    // about the pivot would give 0, 0, 50, 50.
    EXPECT_EQ(list.shapes[0].rect, (Rect { 25, 25, 50, 50 }));
    button.OnPointerUp({});
    EXPECT_EQ(scene.BuildDrawList().shapes[0].rect, (Rect { 0, 0, 100, 100 }));
}

TEST(Scene, ClipsChildrenAndResolvesImageFiles)
{
    Scene scene("/game/assets");
    Node& view = AddBox(scene.Root(), "view", { 100, 100, 300, 300 }, {});
    view.SetClipsChildren(true);
    Node& picture = AddBox(view, "picture", { 0, 0, 50, 50 }, { 255, 255, 255, 128 });
    // Setting a path makes the box an image command instead of a shape, with the colour kept on
    // it.
    picture.GetWidget<Image>()->SetImagePath("Images/coin.png");
    const DrawList& list = scene.BuildDrawList();
    // The four entries are the view's own box, the clip push, the picture and the clip pop, so the
    // view itself is drawn before its clip starts.
    ASSERT_EQ(list.order.size(), 4u);
    EXPECT_EQ(list.order[1].kind, DrawList::Kind::Clip);
    EXPECT_TRUE(list.clips[0].push);
    EXPECT_EQ(list.clips[0].rect, (Rect { 100, 100, 300, 300 }));
    EXPECT_EQ(list.order[2].kind, DrawList::Kind::Image);
    EXPECT_EQ(list.images[0].path, "/game/assets/Images/coin.png");
    EXPECT_EQ(list.images[0].color, (Color { 255, 255, 255, 128 }));
    EXPECT_FALSE(list.clips[1].push);
}
