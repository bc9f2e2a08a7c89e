/*
 * Checks the scene tree of Node: layout against the parent, scale and rotation, lookup, sibling
 * order, inherited state and deletion. AddChild returns a reference to a node that its parent
 * keeps, so tests build trees and go on using those references until a sweep. Destroy marks a
 * node, which lookups and activity respect at once, while SweepDestroyed does the deleting.
 * NodeRef handles are what remains usable for asking about a node after that.
 */
#include "engine/scene/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void ExpectRect(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
    EXPECT_NEAR(actual.width, expected.width, 1e-3);
    EXPECT_NEAR(actual.height, expected.height, 1e-3);
}

std::vector<std::string> ChildNames(const Node& node)
{
    std::vector<std::string> names;
    for (const auto& child : node.Children())
        names.push_back(child->Name());
    return names;
}

} // namespace

TEST(Node, LaysOutAgainstTheParentRectangle)
{
    struct Case {
        const char* what;
        RectLayout layout;
        Rect expected;
    };
    // A layout lists minimum anchor, maximum anchor, pivot, position and size delta. The size is
    // the anchored span of the parent plus the delta, and the pivot sits at the anchor plus the
    // position. A node without a parent uses 1080 by 1920, so the stretched case gives 1080 - 40 =
    // 1040 wide and, centred, starts at 20.
    const Case cases[] = {
        { "centred", { { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0, 0 }, { 200, 100 } },
            { 440, 910, 200, 100 } },
        { "top left", { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 10, 20 }, { 100, 50 } }, { 10, 20, 100, 50 } },
        { "stretched with margins", { { 0, 0 }, { 1, 1 }, { 0.5f, 0.5f }, { 0, 0 }, { -40, -40 } },
            { 20, 20, 1040, 1880 } },
        { "bottom right", { { 1, 1 }, { 1, 1 }, { 1, 1 }, { -10, -10 }, { 100, 100 } }, { 970, 1810, 100, 100 } },
        { "top bar", { { 0, 0 }, { 1, 0 }, { 0.5f, 0 }, { 0, 100 }, { 0, 200 } }, { 0, 100, 1080, 200 } },
        { "pivot bottom left", { { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0, 1 }, { 0, 0 }, { 100, 100 } },
            { 540, 860, 100, 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node node;
        node.SetLayout(c.layout);
        ExpectRect(node.LayoutRect(), c.expected);
        ExpectRect(node.WorldRect(), c.expected);
    }

    Node parent;
    parent.SetLayout({ { 0, 0 }, { 0, 0 }, { 0, 0 }, { 100, 200 }, { 400, 300 } });
    Node& child = parent.AddChild("child");
    // The parent's right edge is 100 + 400 = 500 and its middle 200 + 150 = 350. The right-centre
    // pivot gives x = 500 - 5 - 50 = 445 and y = 350 - 10 = 340.
    child.SetLayout({ { 1, 0.5f }, { 1, 0.5f }, { 1, 0.5f }, { -5, 0 }, { 50, 20 } });
    ExpectRect(child.LayoutRect(), { 445, 340, 50, 20 });
}

TEST(Node, ScaleAndRotationOfAncestorsMoveChildren)
{
    Node parent;
    parent.SetLayout({ { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0, 0 }, { 200, 100 } });
    Node& corner = parent.AddChild("corner");
    corner.SetLayout({ { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 20, 20 } });

    // Scaling works about the pivot, here (540, 960): half of 200 by 100 starts at 540 - 50 = 490
    // and 960 - 25 = 935.
    parent.SetScale(0.5f);
    ExpectRect(parent.WorldRect(), { 490, 935, 100, 50 });
    ExpectRect(corner.WorldRect(), { 490, 935, 10, 10 });
    ExpectRect(corner.LayoutRect(), { 440, 910, 20, 20 }); // layout ignores scale

    parent.SetScale(1);
    parent.SetRotation(90);
    // WorldRect is the upright box round the turned node, so width and height change places.
    ExpectRect(parent.WorldRect(), { 490, 860, 100, 200 });
    // Turned, the node covers x 515 to 565 and y 910 to 1010; unturned it would cover 490 to 590
    // and 935 to 985. The two points below lie in one area each.
    parent.SetSizeDelta({ 100, 50 });
    EXPECT_TRUE(parent.ContainsPoint({ 540, 1000 })) << "inside once turned upright";
    EXPECT_FALSE(parent.ContainsPoint({ 580, 960 })) << "inside only before turning";

    // A zero scale has no inverse for mapping a point back into the node, so this case needs its
    // own answer.
    parent.SetScale(0);
    EXPECT_FALSE(parent.ContainsPoint({ 540, 960 })) << "a node scaled to nothing covers nothing";
}

TEST(Node, FindsByPathAndName)
{
    Node root("Root");
    Node& panel = root.AddChild("Panel");
    Node& first = panel.AddChild("Button");
    panel.AddChild("Button");
    Node& label = first.AddChild("Label");
    Node& deep = root.AddChild("Other").AddChild("Label");

    EXPECT_EQ(root.Find("Panel/Button/Label"), &label);
    EXPECT_EQ(root.Find("Panel/Button"), &first) << "the first of equal names";
    EXPECT_EQ(root.Find(""), &root);
    EXPECT_EQ(panel.Find("Button/Label"), &label) << "relative to the node asked";
    EXPECT_EQ(root.Find("Panel/Missing/Label"), nullptr);
    EXPECT_EQ(root.Find("Label"), nullptr) << "paths name children, not descendants";
    EXPECT_EQ(root.FindInDescendants("Label"), &label) << "depth first, in child order";
    EXPECT_EQ(root.Find("Other")->FindInDescendants("Label"), &deep);
    // Path includes the root's own name, while the paths given to Find start below the node asked.
    EXPECT_EQ(label.Path(), "Root/Panel/Button/Label");

    first.Destroy();
    // The marked node still occupies index 0, so the second button is Child(1).
    EXPECT_EQ(root.Find("Panel/Button"), &panel.Child(1)) << "a destroyed node is not found";
    EXPECT_EQ(root.FindInDescendants("Label"), &deep);
}

TEST(Node, ReordersSiblings)
{
    Node root;
    Node& a = root.AddChild("a");
    Node& b = root.AddChild("b");
    Node& c = root.AddChild("c");
    a.SetAsLastSibling();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string> { "b", "c", "a" }));
    c.SetAsFirstSibling();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string> { "c", "b", "a" }));
    // An index past the end is clamped to the last place, here 2.
    b.SetSiblingIndex(99);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string> { "c", "a", "b" }));
    EXPECT_EQ(b.SiblingIndex(), 2);

    Node other;
    c.SetLayout({ { 0, 0 }, { 0, 0 }, { 0, 0 }, { 7, 8 }, { 9, 10 } });
    c.SetParent(other);
    EXPECT_EQ(c.Parent(), &other);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(c.AnchoredPosition(), (Vec2 { 7, 8 })) << "keeps its layout";

    // RemoveChild hands the node over to the caller, and detached keeps it alive, so a may be
    // passed again below.
    auto detached = root.RemoveChild(a);
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->Parent(), nullptr);
    EXPECT_EQ(root.RemoveChild(a), nullptr) << "no longer a child";
}

TEST(Node, ActivityOpacityAndInteractivityFollowAncestors)
{
    Node root;
    Node& group = root.AddChild("group");
    Node& leaf = group.AddChild("leaf");
    group.SetAlpha(0.5f);
    leaf.SetAlpha(0.5f);
    EXPECT_FLOAT_EQ(leaf.AlphaInHierarchy(), 0.25f);
    leaf.SetAlpha(3);
    EXPECT_FLOAT_EQ(leaf.Alpha(), 1) << "clamped";

    EXPECT_TRUE(leaf.ActiveInHierarchy());
    group.SetActive(false);
    // The leaf's own flags stay as set; just the answers for the hierarchy follow the group.
    EXPECT_TRUE(leaf.ActiveSelf());
    EXPECT_FALSE(leaf.ActiveInHierarchy());
    group.SetActive(true);
    group.SetInteractable(false);
    EXPECT_FALSE(leaf.InteractableInHierarchy());
    EXPECT_TRUE(leaf.Interactable());
}

TEST(Node, DestroyMarksAndTheSweepDeletes)
{
    Node root;
    Node& keep = root.AddChild("keep");
    Node& doomed = root.AddChild("doomed");
    Node& grandchild = keep.AddChild("grandchild");
    const NodeRef doomedRef = doomed.Ref();
    const NodeRef grandchildRef = grandchild.Ref();
    // This node is never marked itself; it goes because its parent does.
    const NodeRef childOfDoomed = doomed.AddChild("inner").Ref();

    doomed.Destroy();
    grandchild.Destroy();
    EXPECT_FALSE(doomed.ActiveInHierarchy());
    EXPECT_FALSE(childOfDoomed.Get()->ActiveInHierarchy()) << "under a destroyed node";
    EXPECT_EQ(root.ChildCount(), 2u) << "still there until the sweep";
    EXPECT_EQ(doomedRef.Get(), &doomed);

    // From here doomed and grandchild are dangling references, so the checks go through NodeRef.
    root.SweepDestroyed();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string> { "keep" }));
    EXPECT_EQ(keep.ChildCount(), 0u) << "swept at any depth";
    EXPECT_EQ(doomedRef.Get(), nullptr);
    EXPECT_EQ(grandchildRef.Get(), nullptr);
    EXPECT_EQ(childOfDoomed.Get(), nullptr);
    EXPECT_TRUE(doomedRef.Expired());
}

TEST(Node, TreeVersionMovesOnRealChangesOnly)
{
    Node root;
    Node& leaf = root.AddChild("panel").AddChild("leaf");
    auto version = root.TreeVersion();
    leaf.SetAnchoredPosition({ 1, 2 });
    EXPECT_GT(root.TreeVersion(), version) << "a change deep down reaches the root";
    version = root.TreeVersion();
    leaf.SetAnchoredPosition({ 1, 2 });
    // A new node is already active with alpha 1, so these two setters bring no change.
    leaf.SetActive(true);
    leaf.SetAlpha(1);
    EXPECT_EQ(root.TreeVersion(), version) << "setting the same values changes nothing";
    leaf.Destroy();
    EXPECT_GT(root.TreeVersion(), version);
}
