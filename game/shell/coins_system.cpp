/*
 * Holds no copy of the balance: reads go to the store, and both ways of changing it pass through
 * Store, which limits, saves and announces the result.
 */
#include "game/shell/coins_system.h"

#include "engine/storage/key_value_store.h"

#include <algorithm>
#include <limits>

namespace {

constexpr const char* kCoinsKey = "num_coins";

} // namespace

CoinsSystem::CoinsSystem(KeyValueStore& store)
    : store(store)
{
}

int CoinsSystem::Coins() const { return store.GetInt(kCoinsKey, {0, std::numeric_limits<int>::max()}); }

void CoinsSystem::BuyCoins(int count) { Store(static_cast<long long>(Coins()) + count); }

void CoinsSystem::SpendCoins(int count) { Store(static_cast<long long>(Coins()) - count); }

void CoinsSystem::Store(long long coins)
{
    // Callers widen before adding, so 2147483647 + 10 is capped instead of overflowing, and 5 - 8
    // gives 0.
    const int balance = static_cast<int>(std::clamp<long long>(coins, 0, std::numeric_limits<int>::max()));
    store.SetInt(kCoinsKey, balance);
    onCoinsUpdated.Notify(balance);
}

Subscription CoinsSystem::Subscribe(CoinsUpdated callback) { return onCoinsUpdated.Add(std::move(callback)); }
