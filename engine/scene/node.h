#pragma once

#include "engine/scene/draw_list.h"
#include "engine/scene/geometry.h"
#include "engine/scene/widget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Node;

/// Where a node's rectangle sits inside its parent's: anchors are fractions of the parent
/// rectangle (0,0 top left, 1,1 bottom right); the pivot is a fraction of the node's own
/// rectangle. Along an axis where the anchors meet, the node has the size sizeDelta and its pivot
/// sits anchoredPosition away from the anchor point; where they are apart the node stretches
/// between them, sizeDelta adds to that stretch and anchoredPosition moves it.
struct RectLayout {
    Vec2 anchorMin { 0.5f, 0.5f };
    Vec2 anchorMax { 0.5f, 0.5f };
    Vec2 pivot { 0.5f, 0.5f };
    Vec2 anchoredPosition;
    Vec2 sizeDelta;

    bool operator==(const RectLayout&) const = default;

    /// The rectangle this layout gives inside a parent rectangle.
    [[nodiscard]] Rect Place(const Rect& parent) const;
};

/// A reference to a node that does not keep it alive and reads null once the node is gone;
/// what tweens, pointer presses and other late callers hold.
class NodeRef {
public:
    NodeRef() = default;
    [[nodiscard]] Node* Get() const { return alive.expired() ? nullptr : node; }
    [[nodiscard]] bool Expired() const { return alive.expired(); }
    /// The node referred to, even if gone: for comparing identities, never for access.
    [[nodiscard]] const Node* Address() const { return node; }

private:
    friend class Node;
    NodeRef(Node* node, std::weak_ptr<void> alive)
        : node(node)
        , alive(std::move(alive))
    {
    }
    Node* node = nullptr;
    std::weak_ptr<void> alive;
};

/// One element of the UI tree: a named rectangle on the 1080x1920 canvas, laid out against
/// its parent, with a scale and rotation about its pivot, an active flag, an opacity group and
/// the widgets that draw it or react to the pointer. A node owns its children; later
/// children draw on top of earlier ones.
///
/// Destroy() only marks a node: it stops drawing and taking input at once and is deleted
/// by SweepDestroyed() (the scene's end-of-frame step), so a listener may destroy the node
/// that called it.
class Node {
public:
    explicit Node(std::string name = "Node");
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Identity.
    [[nodiscard]] const std::string& Name() const { return name; }
    void SetName(std::string value) { name = std::move(value); }
    /// Names from the root down, "Root/Panel/Button", for messages.
    [[nodiscard]] std::string Path() const;
    [[nodiscard]] NodeRef Ref() const;

    // Hierarchy.
    [[nodiscard]] Node* Parent() const { return parent; }
    [[nodiscard]] const std::vector<std::unique_ptr<Node>>& Children() const { return children; }
    [[nodiscard]] std::size_t ChildCount() const { return children.size(); }
    [[nodiscard]] Node& Child(std::size_t index) const { return *children.at(index); }
    /// Appends a child on top of its siblings and returns it.
    Node& AddChild(std::unique_ptr<Node> child);
    Node& AddChild(std::string childName) { return AddChild(std::make_unique<Node>(std::move(childName))); }
    /// Detaches a child now and hands it over; null if it is not a child of this node. Not
    /// from inside a walk over this node's children: use Destroy() there.
    std::unique_ptr<Node> RemoveChild(Node& child);
    /// Moves this node under another parent, on top of the new siblings, keeping its layout.
    void SetParent(Node& newParent);
    [[nodiscard]] int SiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(static_cast<int>(parent ? parent->children.size() : 0)); }
    /// Marks the node for deletion at the next sweep; it is treated as inactive until then.
    void Destroy();
    [[nodiscard]] bool Destroyed() const { return destroyed; }
    /// Deletes the children marked by Destroy(), at any depth.
    void SweepDestroyed();

    /// Follows child names down from this node: "Panel/OkButton". An empty path is this node.
    [[nodiscard]] Node* Find(std::string_view path) const;
    /// The widget of type T on the node at path, or null.
    template <typename T> [[nodiscard]] T* Find(std::string_view path) const
    {
        Node* node = Find(path);
        return node ? node->GetWidget<T>() : nullptr;
    }
    /// The first descendant with this name, depth first in child order.
    [[nodiscard]] Node* FindInDescendants(std::string_view childName) const;

    // Activity.
    [[nodiscard]] bool ActiveSelf() const { return active; }
    void SetActive(bool value);
    /// Active itself, every ancestor active, and none of them destroyed.
    [[nodiscard]] bool ActiveInHierarchy() const;

    // Layout and transform.
    [[nodiscard]] const RectLayout& Layout() const { return layout; }
    void SetLayout(const RectLayout& value);
    void SetAnchors(Vec2 min, Vec2 max);
    [[nodiscard]] Vec2 AnchoredPosition() const { return layout.anchoredPosition; }
    void SetAnchoredPosition(Vec2 value);
    [[nodiscard]] Vec2 SizeDelta() const { return layout.sizeDelta; }
    void SetSizeDelta(Vec2 value);
    [[nodiscard]] Vec2 Scale() const { return scale; }
    void SetScale(Vec2 value);
    void SetScale(float uniform) { SetScale(Vec2 { uniform, uniform }); }
    /// Degrees clockwise about the pivot.
    [[nodiscard]] float Rotation() const { return rotation; }
    void SetRotation(float degrees);

    /// The laid-out rectangle before any scale or rotation, on the canvas; a node without a
    /// parent is laid out in the whole canvas.
    [[nodiscard]] Rect LayoutRect() const;
    /// This node's scale and rotation about its pivot, in canvas coordinates.
    [[nodiscard]] Affine2D LocalTransform(const Rect& layoutRect) const;
    /// Maps canvas points of the laid-out rectangle to where they are drawn, ancestors' scale
    /// and rotation included.
    [[nodiscard]] Affine2D WorldTransform() const;
    /// The bounds of the drawn rectangle on the canvas.
    [[nodiscard]] Rect WorldRect() const;
    [[nodiscard]] Vec2 WorldCenter() const;
    /// Whether a canvas point falls inside the drawn rectangle.
    [[nodiscard]] bool ContainsPoint(Vec2 canvasPoint) const;

    // Opacity group: alpha multiplies down the tree; a group that does not block raycasts
    // lets the pointer through to what is below; a non-interactable group still catches the
    // pointer but none of its buttons react.
    [[nodiscard]] float Alpha() const { return alpha; }
    void SetAlpha(float value);
    /// This node's alpha times its ancestors'.
    [[nodiscard]] float AlphaInHierarchy() const;
    [[nodiscard]] bool Interactable() const { return interactable; }
    void SetInteractable(bool value);
    /// Interactable itself and every ancestor interactable.
    [[nodiscard]] bool InteractableInHierarchy() const;
    [[nodiscard]] bool BlocksRaycasts() const { return blocksRaycasts; }
    void SetBlocksRaycasts(bool value);
    /// Children are drawn and hit only inside this node's rectangle (a scroll view's mask).
    [[nodiscard]] bool ClipsChildren() const { return clipChildren; }
    void SetClipsChildren(bool value);

    // Widgets.
    template <typename T, typename... Args> T& AddWidget(Args&&... args)
    {
        auto widget = std::make_unique<T>(std::forward<Args>(args)...);
        T& result = *widget;
        AttachWidget(std::move(widget));
        return result;
    }
    /// The first widget of type T (or derived from it), or null.
    template <typename T> [[nodiscard]] T* GetWidget() const
    {
        for (const auto& widget : widgets) {
            if (auto* typed = dynamic_cast<T*>(widget.get()))
                return typed;
        }
        return nullptr;
    }
    [[nodiscard]] const std::vector<std::unique_ptr<Widget>>& Widgets() const { return widgets; }

    /// Counts every change below the root of this node's tree that may change what is drawn.
    [[nodiscard]] std::uint64_t TreeVersion() const;
    /// Tells the tree that something drawn changed; widgets call it from their setters.
    void MarkChanged();

private:
    void AttachWidget(std::unique_ptr<Widget> widget);
    [[nodiscard]] Node& Root();
    [[nodiscard]] const Node& Root() const;
    [[nodiscard]] std::size_t IndexOf(const Node& child) const;

    std::string name;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<std::unique_ptr<Widget>> widgets;
    RectLayout layout;
    Vec2 scale { 1, 1 };
    float rotation = 0;
    float alpha = 1;
    bool active = true;
    bool destroyed = false;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool clipChildren = false;
    bool hasDestroyedChildren = false; // lets a sweep skip clean subtrees
    std::uint64_t version = 0; // meaningful at the root of a tree
    // Made on the first Ref(); NodeRefs watch it to see the node go. Owned here only, the
    // refs hold it weakly.
    mutable std::shared_ptr<void> life;
};
