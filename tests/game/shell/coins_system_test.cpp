/*
 * Checks that buying and spending keep the stored coin balance between 0 and the largest int, and
 * that listeners hear each change until they unsubscribe.
 */
#include "game/shell/coins_system.h"

#include "engine/storage/key_value_store.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

TEST(CoinsSystem, BalanceStaysWithinItsRange)
{
    enum class Op { Buy, Spend };
    struct Case {
        int balance;
        Op op;
        int count;
        int expected;
    };
    constexpr int kMax = std::numeric_limits<int>::max();
    const Case cases[] = {
        {300, Op::Spend, 500, 0},
        {300, Op::Spend, 300, 0},
        {1000, Op::Spend, 300, 700},
        {0, Op::Buy, 20, 20},
        {2'000'000'000, Op::Buy, 100'000'000, 2'100'000'000},
        {2'100'000'000, Op::Buy, 2'000'000'000, kMax},
        {5, Op::Spend, std::numeric_limits<int>::max(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.balance << (c.op == Op::Buy ? " + " : " - ") << c.count);
        auto store = KeyValueStore::InMemory();
        store->SetInt("num_coins", c.balance);
        CoinsSystem coins(*store);
        std::vector<int> told;
        // Subscribed after the balance is seeded, so the list must hold a single entry: the
        // limited result, not the amount asked for.
        Subscription subscription = coins.Subscribe([&](int balance) { told.push_back(balance); });
        if (c.op == Op::Buy)
            coins.BuyCoins(c.count);
        else
            coins.SpendCoins(c.count);
        EXPECT_EQ(store->GetInt("num_coins"), c.expected);
        EXPECT_EQ(told, std::vector<int> {c.expected});
    }
}

TEST(CoinsSystem, UnsubscribedListenersHearNothing)
{
    auto store = KeyValueStore::InMemory();
    CoinsSystem coins(*store);
    int calls = 0;
    Subscription subscription = coins.Subscribe([&](int) { ++calls; });
    coins.BuyCoins(10);
    coins.Unsubscribe(subscription);
    coins.SpendCoins(5);
    EXPECT_EQ(calls, 1);
    // The balance starts at 0 with nothing stored. The spend still took effect, 10 - 5 = 5,
    // although the listener was no longer told.
    EXPECT_EQ(coins.Coins(), 5);
}
