#pragma once

#include "engine/scene/node.h"

#include <functional>
#include <memory>

class KeyValueStore;
class Text;
class UIManager;
struct GameplayConstants;

/// The hint button of the level: shows how many hint props are left, applies one through
/// the level (and spends it only when the level took it), or offers props when none is left.
class BuyBoosterButton {
public:
    struct Services {
        KeyValueStore& store;
        const GameplayConstants& constants;
        UIManager& windows;
    };
    /// Asks the level to apply a hint; true when it did.
    using ApplyHint = std::function<bool()>;

    /// node has a button and a text "amountText". Everything handed in outlives this, or
    /// node goes first.
    BuyBoosterButton(Node& node, Services services, ApplyHint applyHint);
    BuyBoosterButton(const BuyBoosterButton&) = delete;
    BuyBoosterButton& operator=(const BuyBoosterButton&) = delete;

    /// "提示x" and the stored count.
    void UpdateText();
    void Pressed();
    /// The stored hint props.
    [[nodiscard]] int Count() const;

private:
    Services services;
    ApplyHint applyHint;
    NodeRef node;
    Text* amountText = nullptr;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // guards the button's listener
};
