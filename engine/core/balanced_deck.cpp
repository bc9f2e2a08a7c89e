#include "engine/core/balanced_deck.h"

#include "engine/core/random.h"

#include <algorithm>
#include <numeric>
#include <span>

BalancedDeck::BalancedDeck(std::size_t size, Random& random)
    : size(size)
    , random(random)
{
}

std::optional<std::size_t> BalancedDeck::Deal(const std::function<bool(std::size_t card)>& usable)
{
    // The cards left from the round under way first; a second look takes in a fresh round,
    // unless a whole round is already there and none of it would do.
    for (int look = 0; look < 2; ++look) {
        const auto found = std::find_if(cards.begin(), cards.end(), usable);
        if (found != cards.end()) {
            const std::size_t card = *found;
            cards.erase(found);
            return card;
        }
        if (cards.size() >= size)
            break;
        AddRound();
    }
    return std::nullopt;
}

void BalancedDeck::AddRound()
{
    std::vector<std::size_t> round(size);
    std::iota(round.begin(), round.end(), std::size_t {0});
    random.Shuffle(std::span(round));
    cards.insert(cards.end(), round.begin(), round.end());
}
