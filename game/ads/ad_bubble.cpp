/*
 * Shows one reward type on an existing scene node and turns a tap into the matching window. The
 * constructor wires the button once; Init picks the reward and can be called again to change it.
 * The tap passes on the record that Init filled.
 */
#include "game/ads/ad_bubble.h"

#include "engine/core/log.h"
#include "engine/scene/image.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"

std::string_view AdBubbleTypeName(AdBubbleType type) { return type == AdBubbleType::lives ? "lives" : "gold"; }

ADBubble::ADBubble(Node& bubble, UIManager& windows, std::function<void()> onDismiss)
    : node(bubble.Ref())
    , windows(windows)
    , onDismiss(std::move(onDismiss))
{
    // The listener captures this, so the bubble must stay at its address once built.
    if (!ConnectClick(bubble, alive, [this] { OnClickHandler(); }))
        Log::Error("ad bubble: node '{}' has no button", bubble.Path());
}

void ADBubble::Init(AdBubbleType value)
{
    type = value;
    data.type = value;
    Node* root = node.Get();
    if (!root)
        return;
    for (AdBubbleType each : {AdBubbleType::gold, AdBubbleType::lives}) {
        if (Node* picture = root->Find(AdBubbleTypeName(each)))
            picture->SetActive(each == value);
    }
    // The type's value indexes Colors, so a new type needs a tint there too.
    if (auto* frame = root->Find<Image>("frame"))
        frame->SetColor(Colors[static_cast<std::size_t>(value)]);
}

void ADBubble::OnClickHandler()
{
    windows.ShowWindow(WindowType::AdBubbleWindow, &data);
    if (onDismiss)
        onDismiss();
}
