#include "game/shell/buy_coins_bar.h"

#include "engine/core/log.h"
#include "engine/scene/text.h"
#include "game/shell/coins_system.h"

BuyCoinsBar::BuyCoinsBar(Node& root, CoinsSystem& coinsSystem)
    : root(root.Ref())
{
    Node* node = root.FindInDescendants("numCoinsText");
    numCoinsText = node ? node->GetWidget<Text>() : nullptr;
    if (!numCoinsText)
        Log::Error("coins bar '{}': no text 'numCoinsText'", root.Path());
    Show(coinsSystem.Coins());
    subscription = coinsSystem.Subscribe([this](int coins) { Show(coins); });
}

std::string BuyCoinsBar::FormatCoins(long long coins)
{
    // The magnitude in unsigned arithmetic, which also holds that of the most negative value.
    const auto magnitude
        = coins < 0 ? 0ULL - static_cast<unsigned long long>(coins) : static_cast<unsigned long long>(coins);
    const std::string digits = std::to_string(magnitude);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    if (coins < 0)
        grouped.push_back('-');
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

void BuyCoinsBar::Show(int coins)
{
    if (numCoinsText && !root.Expired())
        numCoinsText->SetText(FormatCoins(coins));
}
