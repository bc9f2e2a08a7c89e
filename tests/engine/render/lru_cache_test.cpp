/*
 * Fills small caches past their count and cost bounds and checks which entries survive; a
 * successful Find also counts as use.
 */
#include "engine/backend/render/lru_cache.h"

#include <gtest/gtest.h>

#include <string>

TEST(LruCache, ForgetsTheLeastRecentlyUsedBeyondEitherBound)
{
    LruCache<int> cache(3, 100);
    cache.Insert("a", 1, 10);
    cache.Insert("b", 2, 10);
    cache.Insert("c", 3, 10);
    ASSERT_NE(cache.Find("a"), nullptr); // a is now the most recent, b the least
    cache.Insert("d", 4, 10);
    EXPECT_EQ(cache.Find("b"), nullptr) << "over the count: the least recently used goes";
    EXPECT_EQ(*cache.Find("a"), 1);
    EXPECT_EQ(cache.Size(), 3u);

    // The total would be 115. Dropping c leaves 105, still too much, so d goes too and 95 remains.
    cache.Insert("e", 5, 85); // 10 + 10 + 10 + 85 is over the cost bound
    EXPECT_EQ(cache.Find("c"), nullptr);
    EXPECT_EQ(cache.Find("d"), nullptr);
    EXPECT_NE(cache.Find("a"), nullptr);
    EXPECT_EQ(cache.TotalCost(), 95u);
}

TEST(LruCache, KeepsAnEntryLargerThanTheBoundUntilTheNextOne)
{
    LruCache<std::string> cache(10, 100);
    cache.Insert("small", "s", 5);
    // Evicting small cannot bring 500 under 100, yet the newest entry stays.
    cache.Insert("huge", "h", 500);
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_NE(cache.Find("huge"), nullptr) << "what was just made is always kept";
    cache.Insert("next", "n", 5);
    EXPECT_EQ(cache.Find("huge"), nullptr);
    EXPECT_EQ(cache.TotalCost(), 5u);
}
