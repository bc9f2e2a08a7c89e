/*
 * Turns a tree of UI nodes into a back-to-front draw list and finds the node under a pointer. Both
 * walks start at the canvas frame and recurse, each node deriving its rectangle and world
 * transform from its parent's through ChildFrame(), so drawing and hit testing share one geometry.
 * Drawing also hands opacity and tint down the tree. The finished list is kept and returned again
 * until the tree's version changes.
 */
#include "engine/scene/scene.h"

#include "engine/scene/draw_context.h"
#include "engine/scene/widget.h"

#include <algorithm>

namespace {

// Below this a subtree is invisible (less than half a step of an 8-bit alpha).
constexpr float kInvisibleAlpha = 0.5f / 255.0f;

struct Frame {
    Rect layoutRect;
    Affine2D world;
};

/// The frame of a child; pressScale shrinks it about its centre on top of its own transform.
Frame ChildFrame(const Node& node, const Frame& parent, float pressScale)
{
    Frame frame;
    frame.layoutRect = node.Layout().Place(parent.layoutRect);
    const Rect& rect = frame.layoutRect;
    frame.world = parent.world;
    if (node.Scale() != Vec2 { 1, 1 } || node.Rotation() != 0) {
        const Vec2 pivot { rect.x + node.Layout().pivot.x * rect.width, rect.y + node.Layout().pivot.y * rect.height };
        frame.world = frame.world * Affine2D::AboutPivot(pivot, node.Scale(), node.Rotation());
    }
    if (pressScale != 1) {
        const Vec2 centre { rect.x + rect.width / 2, rect.y + rect.height / 2 };
        frame.world = frame.world * Affine2D::AboutPivot(centre, { pressScale, pressScale }, 0);
    }
    return frame;
}


void DrawNode(const Node& node, const Frame& parent, float parentAlpha, float parentTint, DrawList& list,
    const std::filesystem::path& assetsDir)
{
    if (!node.ActiveSelf() || node.Destroyed())
        return;
    const float alpha = parentAlpha * node.Alpha();
    if (alpha < kInvisibleAlpha)
        return;
    Appearance appearance;
    // Asked before the frame is computed, because the scale the widgets set goes into it. Frame
    // and tint then pass to the children, so a pressed node shrinks with its whole subtree.
    for (const auto& widget : node.Widgets())
        widget->ModifyAppearance(appearance);
    const Frame frame = ChildFrame(node, parent, appearance.scale);
    if (frame.world.Determinant() == 0)
        return;
    DrawContext context { list, frame.world, frame.layoutRect, alpha, parentTint * appearance.tint, assetsDir };
    for (const auto& widget : node.Widgets())
        widget->Draw(context);
    // Added after the node's own widgets, so only the children are clipped. The closing command
    // after the loop must pair with this one.
    if (node.ClipsChildren())
        list.Add(ClipCommand { true, frame.world.MapBounds(frame.layoutRect) });
    for (std::size_t i = 0; i < node.ChildCount(); ++i)
        DrawNode(node.Child(i), frame, alpha, context.tint, list, assetsDir);
    if (node.ClipsChildren())
        list.Add(ClipCommand { false, {} });
}

Node* HitNode(const Node& node, const Frame& parent, Vec2 point)
{
    if (!node.ActiveSelf() || node.Destroyed() || !node.BlocksRaycasts())
        return nullptr;
    // A scale of 1 leaves out the widgets' appearance scale: the area that catches the pointer
    // keeps its full size while the node is drawn shrunk.
    const Frame frame = ChildFrame(node, parent, 1);
    Affine2D inverse;
    if (!frame.world.Inverse(inverse))
        return nullptr;
    const Vec2 local = inverse.Apply(point);
    const bool inside = frame.layoutRect.Contains(local.x, local.y);
    // Without clipping, a child outside its parent's rectangle can still be hit, so the walk goes
    // on.
    if (node.ClipsChildren() && !inside)
        return nullptr;
    for (std::size_t i = node.ChildCount(); i-- > 0;) {
        if (Node* hit = HitNode(node.Child(i), frame, point))
            return hit;
    }
    if (!inside)
        return nullptr;
    const auto& widgets = node.Widgets();
    const bool target
        = std::any_of(widgets.begin(), widgets.end(), [](const auto& widget) { return widget->RaycastTarget(); });
    return target ? const_cast<Node*>(&node) : nullptr;
}

const Frame kCanvasFrame { { 0, 0, kCanvasWidth, kCanvasHeight }, {} };

} // namespace

Scene::Scene(std::filesystem::path assetsDir)
    : assetsDir(std::move(assetsDir))
    , root(std::make_unique<Node>("Root"))
{
    root->SetAnchors({ 0, 0 }, { 1, 1 });
}

const DrawList& Scene::BuildDrawList()
{
    // Read before drawing: should a widget change the tree while it draws, the stored version is
    // already behind and the next call builds again.
    const std::uint64_t version = Version();
    if (built && version == builtVersion)
        return drawList;
    drawList.Clear();
    DrawNode(*root, kCanvasFrame, 1, 1, drawList, assetsDir);
    builtVersion = version;
    built = true;
    return drawList;
}

Node* Scene::HitTest(Vec2 canvasPoint) const
{
    return HitNode(*root, kCanvasFrame, canvasPoint);
}
