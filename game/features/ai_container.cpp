#include "game/features/ai_container.h"

#include "engine/core/random.h"
#include "engine/scene/image.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"

#include <algorithm>

void AIItem::Init(const HeadPicture& picture) const
{
    if (node.Expired())
        return;
    if (image)
        image->SetColor(picture.color);
    if (initial)
        initial->SetText(picture.glyph);
}

void ReparentInPlace(Node& child, Node& newParent)
{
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
    if (!container || !headNode || Full())
        return false;
    AiItems.push_back(&head);
    tweens.Kill(*headNode);
    ReparentInPlace(*headNode, *container);
    headNode->SetScale(1);
    headNode->SetActive(true);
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

void AIContainer::Refresh()
{
    const auto count = static_cast<float>(AiItems.size());
    for (std::size_t i = 0; i < AiItems.size(); ++i) {
        Node* headNode = AiItems[i]->node.Get();
        if (!headNode)
            continue;
        const float v = static_cast<float>(i + 1) / count;
        headNode->SetScale(GetScale(v));
        headNode->SetAnchoredPosition({GetPosition(v), 0});
    }
}
