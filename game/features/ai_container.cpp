/*
 * Takes heads into one side of an answer and fans them out. Receive lists a head at once and
 * tweens its node to the container's centre; when the tween completes, Refresh spreads the listed
 * heads along the curves and ShowBadge counts those that do not fit. Remove and Clear change the
 * list without laying out the remaining heads. The list holds plain pointers, so the heads must
 * outlive their stay in it.
 */
#include "game/features/ai_container.h"

#include "engine/core/random.h"
#include "engine/scene/image.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"

#include <algorithm>

void AIItem::Init(const HeadPicture& picture) const
{
    // The image and text pointers are used only while the head's node exists.
    if (node.Expired())
        return;
    if (image)
        image->SetColor(picture.color);
    if (initial)
        initial->SetText(picture.glyph);
}

void ReparentInPlace(Node& child, Node& newParent)
{
    // Read before SetParent, since the new parent changes what the anchored position is measured
    // from. A head at x 300 under a parent centred at 420 gets -120.
    const Vec2 onScreen = child.WorldCenter();
    child.SetParent(newParent);
    const Vec2 parentCentre = newParent.WorldCenter();
    child.SetAnchoredPosition({onScreen.x - parentCentre.x, onScreen.y - parentCentre.y});
}

AIContainer::AIContainer(Node& containerNode, TweenManager& tweens, Random& random, Layout containerLayout)
    : node(containerNode.Ref())
    , tweens(tweens)
    , random(random)
    , layout(std::move(containerLayout))
{
}

bool AIContainer::Receive(AIItem& head, bool isChange)
{
    Node* container = node.Get();
    Node* headNode = head.node.Get();
    // The refusal comes before anything is changed, so the caller can offer the head elsewhere.
    if (!container || !headNode || Full())
        return false;
    AiItems.push_back(&head);
    tweens.Kill(*headNode);
    ReparentInPlace(*headNode, *container);
    headNode->SetScale(1);
    headNode->SetActive(true);
    // A new arrival gives up its kept screen position: with vertical -1 it starts at x = -200. A
    // head changing its answer travels from where it stood.
    if (!isChange)
        headNode->SetAnchoredPosition(
            {kArrivalOffset * layout.vertical, random.Range(-kArrivalSpread, kArrivalSpread)});
    tweens.Move(*headNode, {0, 0}, kMoveSeconds).OnComplete([this, ref = head.node] {
        if (Node* arrived = ref.Get())
            arrived->SetAsLastSibling();
        Refresh();
    });
    return true;
}

void AIContainer::Remove(const AIItem& head)
{
    AiItems.erase(std::remove(AiItems.begin(), AiItems.end(), &head), AiItems.end());
}

void AIContainer::Clear()
{
    AiItems.clear();
    Node* container = node.Get();
    if (Node* label = badge.Get(); container && label)
        container->RemoveChild(*label);
}

void AIContainer::Refresh()
{
    const std::size_t shown = std::min(AiItems.size(), kShownHeads);
    for (std::size_t i = 0; i < AiItems.size(); ++i) {
        Node* headNode = AiItems[i]->node.Get();
        if (!headNode)
            continue;
        headNode->SetActive(i < shown);
        if (i >= shown)
            continue;
        // With three heads listed and two shown, v is 0.5 and 1, and the badge reads "+1". An
        // empty list never enters the loop, so shown is not zero here.
        const float v = static_cast<float>(i + 1) / static_cast<float>(shown);
        headNode->SetScale(GetScale(v));
        headNode->SetAnchoredPosition({GetPosition(v), 0});
    }
    ShowBadge(AiItems.size() - shown);
}

void AIContainer::ShowBadge(std::size_t hidden)
{
    Node* container = node.Get();
    if (!container)
        return;
    Node* label = badge.Get();
    if (!label && hidden == 0)
        return;
    if (!label) {
        label = &container->AddChild("More");
        label->SetSizeDelta({80, 60});
        Text& text = label->AddWidget<Text>();
        text.SetFontSize(34);
        text.SetBold(true);
        text.SetWrap(false);
        text.SetColor(Color {255, 255, 255, 255});
        text.SetOutline(TextEffect {true, Color {60, 24, 110, 255}, {}, 2});
        badge = label->Ref();
    }
    label->SetActive(hidden > 0);
    // One gap beyond the outermost head: with that head 90 out, the badge stands at 138, or -138
    // on the left.
    label->SetAnchoredPosition({GetPosition(1) + kBadgeGap * layout.vertical, 0});
    label->SetAsLastSibling();
    if (hidden > 0)
        label->GetWidget<Text>()->SetText("+" + std::to_string(hidden));
}

std::string AIContainer::BadgeText() const
{
    const Node* label = badge.Get();
    return label && label->ActiveSelf() ? label->GetWidget<Text>()->GetText() : std::string();
}
