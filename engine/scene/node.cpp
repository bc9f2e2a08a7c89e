/*
 * Lays out, transforms and edits the UI tree. Parents own their children, and raw parent pointers
 * let inherited state such as activity, opacity, layout and transform be worked out on demand by
 * walking towards the root, with nothing cached. Edits that can alter the drawing end in
 * MarkChanged, which raises one counter at the root for TreeVersion to report. Deletion takes two
 * steps: Destroy marks a node and flags its ancestors, then SweepDestroyed follows those flags
 * down and frees it.
 */
#include "engine/scene/node.h"

#include <algorithm>
#include <cassert>

Rect RectLayout::Place(const Rect& parent) const
{
    const float minX = parent.x + anchorMin.x * parent.width;
    const float maxX = parent.x + anchorMax.x * parent.width;
    const float minY = parent.y + anchorMin.y * parent.height;
    const float maxY = parent.y + anchorMax.y * parent.height;
    // With a central pivot, no offset and a parent 1080 wide at x 0, anchors of 0.5 put minX and
    // maxX at 540, so a sizeDelta.x of 200 is the whole width and x becomes 540 - 100 = 440.
    // Anchors 0 and 1 with a sizeDelta.x of -40 give width 1040 and x 540 - 520 = 20, a margin of
    // 20 on both sides.
    const float width = maxX - minX + sizeDelta.x;
    const float height = maxY - minY + sizeDelta.y;
    const float pivotX = minX + (maxX - minX) * pivot.x + anchoredPosition.x;
    const float pivotY = minY + (maxY - minY) * pivot.y + anchoredPosition.y;
    return { pivotX - pivot.x * width, pivotY - pivot.y * height, width, height };
}

Node::Node(std::string name)
    : name(std::move(name))
{
}

// Members go in reverse order of declaration and life is declared last, so NodeRefs already read
// null while this node's widgets and children are being destroyed. Keep life last when adding
// fields.
Node::~Node() = default;

std::string Node::Path() const
{
    std::string path = name;
    for (const Node* node = parent; node; node = node->parent)
        path = node->name + "/" + path;
    return path;
}

NodeRef Node::Ref() const
{
    if (!life)
        life = std::make_shared<int>(0);
    return NodeRef(const_cast<Node*>(this), life);
}

Node& Node::AddChild(std::unique_ptr<Node> child)
{
    assert(child && !child->parent);
    // A cycle would own itself and be unreachable from the root, and the walks up the parents
    // would not end.
    for (const Node* ancestor = this; ancestor; ancestor = ancestor->parent)
        assert(ancestor != child.get() && "a node cannot become its own descendant");
    child->parent = this;
    children.push_back(std::move(child));
    // A subtree may arrive with marks set while it was detached; the new ancestors need the flag
    // too, or a sweep from the root would stop above it.
    if (children.back()->destroyed || children.back()->hasDestroyedChildren)
        for (Node* node = this; node; node = node->parent)
            node->hasDestroyedChildren = true;
    MarkChanged();
    return *children.back();
}

std::size_t Node::IndexOf(const Node& child) const
{
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].get() == &child)
            return i;
    }
    return children.size();
}

std::unique_ptr<Node> Node::RemoveChild(Node& child)
{
    const std::size_t index = IndexOf(child);
    if (index == children.size())
        return nullptr;
    std::unique_ptr<Node> removed = std::move(children[index]);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    // The detached node becomes the root of its own tree, with its own version count; the change
    // below is counted on the tree it left.
    removed->parent = nullptr;
    MarkChanged();
    return removed;
}

void Node::SetParent(Node& newParent)
{
    if (parent == &newParent)
        return;
    std::unique_ptr<Node> self;
    if (parent)
        self = parent->RemoveChild(*this);
    // A root has no owner to take it from; where asserts are compiled out, the call leaves it in
    // place.
    assert(self && "only a node owned by a parent can be moved");
    if (self)
        newParent.AddChild(std::move(self));
}

int Node::SiblingIndex() const
{
    return parent ? static_cast<int>(parent->IndexOf(*this)) : 0;
}

void Node::SetSiblingIndex(int index)
{
    if (!parent)
        return;
    auto& siblings = parent->children;
    const std::size_t from = parent->IndexOf(*this);
    // Out-of-range indices land on the nearest end, which lets SetAsLastSibling pass the child
    // count itself.
    const std::size_t to = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(siblings.size()) - 1));
    if (from == to)
        return;
    std::unique_ptr<Node> self = std::move(siblings[from]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(from));
    // The index counts positions after the removal: moving A from 0 to 2 in A B C D leaves B C D,
    // then inserts to give B C A D, with A at 2.
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(to), std::move(self));
    MarkChanged();
}

void Node::Destroy()
{
    if (destroyed)
        return;
    destroyed = true;
    // Flags the whole path up, since SweepDestroyed turns back at the first node without the flag.
    for (Node* node = parent; node; node = node->parent)
        node->hasDestroyedChildren = true;
    MarkChanged();
}

void Node::SweepDestroyed()
{
    if (!hasDestroyedChildren)
        return;
    // Cleared before any destructor runs, so a Destroy() made from one on a remaining child sets
    // it again for the next sweep.
    hasDestroyedChildren = false;
    // Taken out before deletion so a destructor that looks at the tree sees it consistent.
    std::vector<std::unique_ptr<Node>> doomed;
    for (auto& child : children) {
        if (child->destroyed)
            doomed.push_back(std::move(child));
    }
    // The moved-out entries are null now and must go before the loop below dereferences the
    // children.
    std::erase(children, nullptr);
    // A doomed node's destructor that walks upwards stops at itself, and a MarkChanged there does
    // not count on the live tree.
    for (auto& node : doomed)
        node->parent = nullptr;
    doomed.clear();
    for (auto& child : children)
        child->SweepDestroyed();
}

Node* Node::Find(std::string_view path) const
{
    const Node* node = this;
    while (!path.empty() && node) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        // "Panel/OkButton" yields the segment "Panel" and leaves "OkButton". Empty segments are
        // skipped, so leading, trailing and doubled slashes make no difference.
        path = slash == std::string_view::npos ? std::string_view {} : path.substr(slash + 1);
        if (segment.empty())
            continue;
        const Node* next = nullptr;
        for (const auto& child : node->children) {
            // Skipping marked children lets a replacement of the same name be found before the
            // sweep. The first match is followed without backtracking to a namesake.
            if (!child->destroyed && child->name == segment) {
                next = child.get();
                break;
            }
        }
        node = next;
    }
    return const_cast<Node*>(node);
}

Node* Node::FindInDescendants(std::string_view childName) const
{
    for (const auto& child : children) {
        if (child->destroyed)
            continue;
        if (child->name == childName)
            return child.get();
        if (Node* found = child->FindInDescendants(childName))
            return found;
    }
    return nullptr;
}

void Node::SetActive(bool value)
{
    if (active == value)
        return;
    active = value;
    MarkChanged();
}

bool Node::ActiveInHierarchy() const
{
    for (const Node* node = this; node; node = node->parent) {
        if (!node->active || node->destroyed)
            return false;
    }
    return true;
}

void Node::SetLayout(const RectLayout& value)
{
    if (layout == value)
        return;
    layout = value;
    MarkChanged();
}

void Node::SetAnchors(Vec2 min, Vec2 max)
{
    RectLayout changed = layout;
    changed.anchorMin = min;
    changed.anchorMax = max;
    SetLayout(changed);
}

void Node::SetAnchoredPosition(Vec2 value)
{
    if (layout.anchoredPosition == value)
        return;
    layout.anchoredPosition = value;
    MarkChanged();
}

void Node::SetSizeDelta(Vec2 value)
{
    if (layout.sizeDelta == value)
        return;
    layout.sizeDelta = value;
    MarkChanged();
}

void Node::SetScale(Vec2 value)
{
    if (scale == value)
        return;
    scale = value;
    MarkChanged();
}

void Node::SetRotation(float degrees)
{
    if (rotation == degrees)
        return;
    rotation = degrees;
    MarkChanged();
}

Rect Node::LayoutRect() const
{
    // Recurses up to the root, which is placed in the full canvas; ancestors' scale and rotation
    // play no part here.
    const Rect parentRect = parent ? parent->LayoutRect() : Rect { 0, 0, kCanvasWidth, kCanvasHeight };
    return layout.Place(parentRect);
}

Affine2D Node::LocalTransform(const Rect& layoutRect) const
{
    if (scale == Vec2 { 1, 1 } && rotation == 0)
        return {};
    const Vec2 pivotPoint { layoutRect.x + layout.pivot.x * layoutRect.width,
        layoutRect.y + layout.pivot.y * layoutRect.height };
    return Affine2D::AboutPivot(pivotPoint, scale, rotation);
}

Affine2D Node::WorldTransform() const
{
    const Affine2D local = LocalTransform(LayoutRect());
    // Both transforms work in canvas coordinates, so they compose directly, without an offset
    // between parent and child.
    return parent ? parent->WorldTransform() * local : local;
}

Rect Node::WorldRect() const { return WorldTransform().MapBounds(LayoutRect()); }

Vec2 Node::WorldCenter() const
{
    const Rect rect = LayoutRect();
    return WorldTransform().Apply({ rect.x + rect.width / 2, rect.y + rect.height / 2 });
}

bool Node::ContainsPoint(Vec2 canvasPoint) const
{
    Affine2D inverse;
    // Tests the point in unrotated layout space, which stays exact where WorldRect gives just the
    // bounds. A scale of 0 has no inverse, so nothing is hit.
    if (!WorldTransform().Inverse(inverse))
        return false;
    const Vec2 local = inverse.Apply(canvasPoint);
    return LayoutRect().Contains(local.x, local.y);
}

void Node::SetAlpha(float value)
{
    // Clamped before comparing, so setting 1.5 on an opaque node counts as no change.
    value = std::clamp(value, 0.0f, 1.0f);
    if (alpha == value)
        return;
    alpha = value;
    MarkChanged();
}

float Node::AlphaInHierarchy() const
{
    float result = 1;
    for (const Node* node = this; node; node = node->parent)
        result *= node->alpha;
    return result;
}

void Node::SetInteractable(bool value)
{
    if (interactable == value)
        return;
    interactable = value;
    MarkChanged();
}

bool Node::InteractableInHierarchy() const
{
    for (const Node* node = this; node; node = node->parent) {
        if (!node->interactable)
            return false;
    }
    return true;
}

void Node::SetBlocksRaycasts(bool value)
{
    // Affects input but not drawing, so the tree version stays as it is.
    blocksRaycasts = value;
}

void Node::SetClipsChildren(bool value)
{
    if (clipChildren == value)
        return;
    clipChildren = value;
    MarkChanged();
}

void Node::AttachWidget(std::unique_ptr<Widget> widget)
{
    assert(widget && !widget->owner);
    widget->owner = this;
    widgets.push_back(std::move(widget));
    MarkChanged();
}

Node& Node::Root()
{
    Node* node = this;
    while (node->parent)
        node = node->parent;
    return *node;
}

const Node& Node::Root() const
{
    const Node* node = this;
    while (node->parent)
        node = node->parent;
    return *node;
}

std::uint64_t Node::TreeVersion() const
{
    return Root().version;
}

void Node::MarkChanged()
{
    // Counts belong to a root, so versions read before and after a move to another tree cannot be
    // compared.
    ++Root().version;
}
