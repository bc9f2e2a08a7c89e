#pragma once

#include "engine/core/subscription.h"
#include "engine/scene/node.h"

#include <string>

class CoinsSystem;
class Text;

/// The coin display: the balance with thousands separators, kept up to date while it lives.
/// Its buy button does nothing.
class BuyCoinsBar {
public:
    /// root is a tree built from "Prefabs/UI/BuyCoinsBar" (text "numCoinsText"); coinsSystem
    /// outlives this.
    BuyCoinsBar(Node& root, CoinsSystem& coinsSystem);

    /// Whole number with a comma every three digits: 1234567 -> "1,234,567".
    [[nodiscard]] static std::string FormatCoins(long long coins);

private:
    void Show(int coins);

    NodeRef root;
    Text* numCoinsText = nullptr;
    Subscription subscription; // last: unsubscribes before the members the listener uses go
};
