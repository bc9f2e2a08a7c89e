/*
 * Drives a deck through Deal, which takes a predicate saying whether the caller accepts a
 * candidate index and gives back an optional index. A Random with a fixed seed feeds the deck, so
 * a failure repeats. Together the tests check even dealing despite refusals, an order that depends
 * on the seed, and an empty result when no card is accepted.
 */
#include "engine/core/balanced_deck.h"

#include "engine/core/random.h"
#include "tests/support/draw_balance.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BalancedDeck, EveryCardIsDealtOnceARoundEvenWhenSomeArePassedOver)
{
    struct Case {
        std::size_t size;
        std::size_t refused; // the card the caller cannot take on every other deal
    };
    for (const Case& c : {Case {3, 0}, Case {10, 4}, Case {40, 39}}) {
        SCOPED_TRACE(testing::Message() << c.size << " cards, " << c.refused << " refused at times");
        Random random(7);
        BalancedDeck deck(c.size, random);
        std::vector<int> dealt(c.size, 0);
        const int deals = static_cast<int>(c.size) * 50;
        for (int i = 0; i < deals; ++i) {
            // Even turns take any card and odd turns refuse one, so a card passed over must come
            // back on a later turn. With 3 cards there are 150 deals, and each card must come up
            // 50 times, give or take one.
            const auto card = deck.Deal([&](std::size_t candidate) { return i % 2 == 0 || candidate != c.refused; });
            ASSERT_TRUE(card.has_value());
            ASSERT_LT(*card, c.size);
            ++dealt[*card];
        }
        for (std::size_t card = 0; card < c.size; ++card) {
            EXPECT_GE(dealt[card], 49) << "card " << card;
            EXPECT_LE(dealt[card], 51) << "card " << card;
        }
    }
}

TEST(BalancedDeck, TheSameSeedDealsTheSameCardsAndAnotherSeedOthers)
{
    const auto deal = [](std::uint64_t seed) {
        Random random(seed);
        BalancedDeck deck(20, random);
        std::vector<std::size_t> cards;
        for (int i = 0; i < 20; ++i)
            cards.push_back(*deck.Deal([](std::size_t) { return true; }));
        return cards;
    };
    EXPECT_EQ(deal(3), deal(3));
    EXPECT_NE(deal(3), deal(4));
}

TEST(BalancedDeck, NothingIsDealtWhenNoCardWillDo)
{
    Random random(1);
    BalancedDeck deck(5, random);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(deck.Deal([](std::size_t) { return false; }).has_value());
    EXPECT_TRUE(deck.Deal([](std::size_t card) { return card == 2; }).has_value()) << "the refused cards are still there";
    // The predicate accepts anything here, so the empty result can come only from the deck having
    // no cards.
    BalancedDeck empty(0, random);
    EXPECT_FALSE(empty.Deal([](std::size_t) { return true; }).has_value());
}

} // namespace
