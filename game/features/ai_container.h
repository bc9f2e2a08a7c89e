#pragma once

#include "engine/scene/draw_list.h"
#include "engine/scene/node.h"
#include "game/util/animation_curve.h"

#include <cstddef>
#include <string>
#include <vector>

class Image;
class Random;
class Text;
class TweenManager;

/// An avatar picture of a competitor: a colour and the character drawn on it.
struct HeadPicture {
    Color color;
    std::string glyph;
};

/// One competitor's head: its node (built from "Prefabs/UI/Parts/AIHead") and where it
/// stands: x the answer, y the side of that answer (0 or 1), -1 while it stands nowhere.
struct AIItem {
    NodeRef node;
    Image* image = nullptr; // the face, tinted by the picture
    Text* initial = nullptr;
    int posX = -1;
    int posY = -1;

    void Init(const HeadPicture& picture) const;
    void SetPos(int x, int y)
    {
        posX = x;
        posY = y;
    }
};

/// One side of one answer where heads gather: it takes heads up to its capacity and fans
/// them out from the answer along its curves, later arrivals further out.
class AIContainer {
public:
    struct Layout {
        std::size_t Count = 3; // capacity
        float vertical = 1; // +1 fans out to the right, -1 to the left
        float MaxScale = 1;
        float Width = 50; // how far out the last head stands
        AnimationCurve ScaleCurve {{0.0f, 1.0f}, {1.0f, 1.0f}};
        AnimationCurve PosCurve {{0.0f, 0.0f}, {1.0f, 1.0f}};
    };

    /// Where a new arrival starts, relative to the container: this far out to its side,
    /// and up to kArrivalSpread above or below.
    static constexpr float kArrivalOffset = 200;
    static constexpr float kArrivalSpread = 550;
    static constexpr double kMoveSeconds = 0.5;
    /// Heads shown side by side at one place; more are counted on a "+N" badge instead, so
    /// they never pile up or run off the screen.
    static constexpr std::size_t kShownHeads = 2;
    /// How far past the outermost place the badge stands.
    static constexpr float kBadgeGap = 48;

    /// node, tweens and random outlive this, or node goes first.
    AIContainer(Node& node, TweenManager& tweens, Random& random, Layout layout);
    AIContainer(const AIContainer&) = delete;
    AIContainer& operator=(const AIContainer&) = delete;

    /// Takes the head unless full: it moves from where it is on screen (a new arrival: from
    /// just off this side) to the container in 0.5 s, then the heads are laid out again.
    bool Receive(AIItem& head, bool isChange);
    /// Lets a head go; the caller lays the rest out again.
    void Remove(const AIItem& head);
    /// Forgets every head, and the badge goes.
    void Clear();
    /// Places every head along the curves.
    void Refresh();

    [[nodiscard]] float GetScale(float v) const { return layout.ScaleCurve.Evaluate(v) * layout.MaxScale; }
    [[nodiscard]] float GetPosition(float v) const { return layout.PosCurve.Evaluate(v) * layout.Width * layout.vertical; }
    [[nodiscard]] bool Full() const { return AiItems.size() >= layout.Count; }
    [[nodiscard]] const std::vector<AIItem*>& Heads() const { return AiItems; }
    [[nodiscard]] std::size_t Capacity() const { return layout.Count; }
    [[nodiscard]] Node* GetNode() const { return node.Get(); }
    /// The "+N" badge's text, empty while every head is shown.
    [[nodiscard]] std::string BadgeText() const;

private:
    NodeRef node;
    TweenManager& tweens;
    Random& random;
    Layout layout;
    void ShowBadge(std::size_t hidden);

    std::vector<AIItem*> AiItems; // in arrival order
    NodeRef badge; // made when first needed
};

/// Moves a node under another parent so that it stays where it is on screen.
void ReparentInPlace(Node& child, Node& newParent);
