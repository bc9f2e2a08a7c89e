#pragma once

#include "engine/core/listener_list.h"

#include <functional>

class KeyValueStore;

/// The player's coin balance, kept in "num_coins", with listeners told of every change.
class CoinsSystem {
public:
    /// The new balance.
    using CoinsUpdated = std::function<void(int coins)>;

    explicit CoinsSystem(KeyValueStore& store);
    CoinsSystem(const CoinsSystem&) = delete;
    CoinsSystem& operator=(const CoinsSystem&) = delete;

    [[nodiscard]] int Coins() const;

    /// Adds coins. The balance is a 32-bit store value, so it stops at the largest one.
    void BuyCoins(int count);
    /// Takes coins, never below 0; callers check the balance first.
    void SpendCoins(int count);

    [[nodiscard]] Subscription Subscribe(CoinsUpdated callback);
    void Unsubscribe(Subscription& subscription) { subscription.Reset(); }

private:
    void Store(long long coins);

    KeyValueStore& store; // owned by the game, outlives us
    ListenerList<CoinsUpdated> onCoinsUpdated;
};
