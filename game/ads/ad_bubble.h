#pragma once

#include "engine/scene/draw_list.h"
#include "engine/scene/node.h"
#include "game/shell/window_type.h"

#include <array>
#include <functional>
#include <memory>
#include <string_view>

class UIManager;

/// What a bubble offers.
enum class AdBubbleType { gold = 0, lives = 1 };

/// "gold" or "lives", as placements and the bubble's pictures name the types.
[[nodiscard]] std::string_view AdBubbleTypeName(AdBubbleType type);

/// The ad bubble window's record: which reward it offers.
struct AdBubbleWindowData : UIEventData {
    AdBubbleType type = AdBubbleType::gold;
};

/// The bubble that drifts over the level screen: a glassy ball with the picture of its reward
/// inside and a frame tinted for the type. A tap opens the reward window and dismisses it.
class ADBubble {
public:
    /// Frame tints, by type: warm gold for coins, rose for lives.
    static constexpr std::array<Color, 2> Colors {Color {255, 196, 46, 255}, Color {255, 94, 135, 255}};

    /// node is the bubble of the level screen's bubble layer, with a child picture per type named
    /// as the types are and a child "frame"; onDismiss hides the bubble after a tap. The node
    /// and the windows outlive the bubble.
    ADBubble(Node& node, UIManager& windows, std::function<void()> onDismiss);

    /// Shows the type's picture and tint.
    void Init(AdBubbleType type);
    /// The tap: the reward window opens with the bubble's record, and the bubble goes.
    void OnClickHandler();

    [[nodiscard]] Node* Root() const { return node.Get(); }
    [[nodiscard]] AdBubbleType Type() const { return type; }

private:
    NodeRef node;
    UIManager& windows;
    std::function<void()> onDismiss;
    AdBubbleType type = AdBubbleType::gold;
    AdBubbleWindowData data;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // the button's listener outlives us with the tree
};
