#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

/// A map from text keys to values that forgets the least recently used entries once it holds
/// more than a number of entries or more than a total cost (bytes of pixels, say).
template <typename Value> class LruCache {
public:
    LruCache(std::size_t maxEntries, std::size_t maxCost)
        : maxEntries(maxEntries)
        , maxCost(maxCost)
    {
    }

    /// The value under the key, marked as just used; null when absent.
    [[nodiscard]] Value* Find(std::string_view key)
    {
        const auto found = index.find(key);
        if (found == index.end())
            return nullptr;
        entries.splice(entries.begin(), entries, found->second);
        return &found->second->value;
    }

    /// Stores the value (the key must be absent) and forgets older entries until the limits
    /// hold again; the new entry stays even when it alone exceeds them.
    Value& Insert(std::string key, Value value, std::size_t cost)
    {
        entries.push_front({ std::move(key), std::move(value), cost });
        index.emplace(entries.front().key, entries.begin());
        totalCost += cost;
        while (entries.size() > 1 && (entries.size() > maxEntries || totalCost > maxCost)) {
            index.erase(entries.back().key);
            totalCost -= entries.back().cost;
            entries.pop_back();
        }
        return entries.front().value;
    }

    void Clear()
    {
        index.clear();
        entries.clear();
        totalCost = 0;
    }

    [[nodiscard]] std::size_t Size() const { return entries.size(); }
    [[nodiscard]] std::size_t TotalCost() const { return totalCost; }

private:
    struct Entry {
        std::string key;
        Value value;
        std::size_t cost = 0;
    };

    std::size_t maxEntries;
    std::size_t maxCost;
    std::size_t totalCost = 0;
    std::list<Entry> entries; // most recently used first; list nodes never move, so...
    std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index; // ...keys can view them
};
