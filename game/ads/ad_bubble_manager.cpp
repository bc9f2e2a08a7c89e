/*
 * Counts level starts, raises the ad bubble once enough have gone by and drives its drift from a
 * frame step. ShowBubble counts and, at the threshold, has Attach build the layer if it is gone;
 * the step registered in the constructor then moves the bubble while startMove is set. HideBubble,
 * also handed to the bubble as its callback, stops the drift and zeroes the count.
 */
#include "game/ads/ad_bubble_manager.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/template_loader.h"

#include <cmath>
#include <string>

ADBubbleManager::ADBubbleManager(Services services)
    : services(std::move(services))
{
    moveStep = this->services.loop.AddStep(FrameOrder::kGame, [this] { Move(); });
}

ADBubbleManager::~ADBubbleManager() = default;

bool ADBubbleManager::Attach()
{
    if (!layer.Expired())
        return true;
    // An expired layer took the old bubble with it, so the wrapper is dropped and the drift
    // stopped before building anew. The count in times is kept.
    adBubble.reset();
    startMove = false;
    Node* panel = services.levelPanel ? services.levelPanel() : nullptr;
    if (!panel)
        return false;
    Result<std::unique_ptr<Node>> made = services.templates.Instantiate(kTemplate);
    if (!made) {
        Log::Error("ad bubble: {}", made.GetError().message);
        return false;
    }
    Node& root = panel->AddChild(std::move(made.Value()));
    root.SetName(std::string(kLayer));
    Node* bubble = root.Find(kBubble);
    for (std::size_t i = 0; i < poss.size(); ++i) {
        Node* anchor = root.Find("Pos" + std::to_string(i));
        if (!anchor || !bubble) {
            Log::Error("ad bubble: '{}' lacks '{}'", kTemplate, bubble ? "Pos" + std::to_string(i) : std::string(kBubble));
            // layer is still unset here, so the next Attach starts again from the template.
            root.Destroy();
            return false;
        }
        poss[i] = anchor->Ref();
    }
    bubble->SetActive(false);
    layer = root.Ref();
    adBubble = std::make_unique<ADBubble>(*bubble, services.windows, [this] { HideBubble(); });
    xmin = poss[0].Get()->AnchoredPosition().x;
    ymin = poss[1].Get()->AnchoredPosition().y;
    xmax = poss[2].Get()->AnchoredPosition().x;
    ymax = poss[3].Get()->AnchoredPosition().y;
    return true;
}

void ADBubbleManager::Init()
{
    Attach();
    ChangeState();
}

void ADBubbleManager::ChangeState()
{
    // Neither component can be zero, so the drift is always slanted. Only their ratio matters,
    // because Move divides by the length: (3, -4) has length 5 and becomes (0.6, -0.8).
    float a = static_cast<float>(services.random.Range(1, 10));
    float b = static_cast<float>(services.random.Range(-10, -1));
    if (services.random.Range(0.0F, 1.0F) <= 0.5F)
        a = -a;
    if (services.random.Range(0.0F, 1.0F) <= 0.5F)
        b = -b;
    dir = {a, b};
}

void ADBubbleManager::ShowBubble()
{
    if (startMove && Bubble())
        return;
    // Counted before the test, so with 3 needed the third call shows the bubble. If Attach fails
    // the count stays, and the next call tries again.
    ++times;
    const int needed = services.cpLevelAdBubble ? services.cpLevelAdBubble() : 3;
    if (times < needed || !Attach())
        return;
    Node* bubble = adBubble->Root();
    // The index must stay below four, so this relies on the integer Range leaving out its upper
    // bound.
    const Node* spawn = poss[static_cast<std::size_t>(services.random.Range(0, static_cast<int>(poss.size())))].Get();
    bubble->SetAnchoredPosition(spawn->AnchoredPosition());
    bubble->SetActive(true);
    adBubble->Init(services.random.Range(0.0F, 1.0F) > 0.5F ? AdBubbleType::gold : AdBubbleType::lives);
    startMove = true;
}

void ADBubbleManager::HideBubble()
{
    startMove = false;
    times = 0;
    if (Node* bubble = adBubble ? adBubble->Root() : nullptr)
        bubble->SetActive(false);
}

void ADBubbleManager::Move()
{
    if (!startMove)
        return;
    Node* bubble = adBubble ? adBubble->Root() : nullptr;
    if (!bubble) {
        startMove = false;
        return;
    }
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    if (length <= 0) {
        ChangeState();
        return;
    }
    // At speed 12 and a frame of 1/60 second this is 12 / 60 * 10 = 2 units, whatever the length
    // of dir.
    const float distance = speed * static_cast<float>(services.loop.Clock().DeltaTime()) * kStepScale;
    const Vec2 next = bubble->AnchoredPosition() + dir * (distance / length);
    // A step that would leave the box is dropped, not clamped: the bubble rests for this frame and
    // tries the new direction on the next.
    if (next.x < xmin || next.x > xmax || next.y < ymin || next.y > ymax) {
        ChangeState();
        return;
    }
    bubble->SetAnchoredPosition(next);
}
