#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class Random;

/// Deals the cards 0..size-1 so that over many deals each is dealt about as often as the
/// others: the deck is shuffled with a seeded Random and dealt from the top, and a new shuffled
/// round goes under it only when the caller finds nothing it can take. A card the caller cannot
/// take now is passed over and keeps its place near the top, so it is owed the next deal rather
/// than losing its turn. Used to pick the wrong answers of a run of questions.
class BalancedDeck {
public:
    /// random outlives the deck.
    BalancedDeck(std::size_t size, Random& random);

    /// The card nearest the top that usable accepts, taken out of the deck; nothing when no
    /// card of a whole round is usable (or the deck has no cards).
    [[nodiscard]] std::optional<std::size_t> Deal(const std::function<bool(std::size_t card)>& usable);

    [[nodiscard]] std::size_t Size() const { return size; }

private:
    void AddRound();

    std::size_t size = 0;
    Random& random;
    std::vector<std::size_t> cards; // the top first
};
